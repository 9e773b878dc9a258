#include "halvern/mcp/transport/socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/transport/connection.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/socket.h"

namespace halvern_mcp::transport {

namespace {

namespace fs = std::filesystem;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_platform::os_error_text;
using halvern_platform::UniqueFd;

// The bound socket file in the folder that was checked, so that only this server's own
// file is ever removed, and from that folder whatever its path names by then: a newer
// server that has bound the same path since stays reachable.
struct SocketFile {
  UniqueFd folder;
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};

void remove_own_socket_file(const SocketFile& file) {
  struct stat seen {};
  if (::fstatat(file.folder.get(), file.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISSOCK(seen.st_mode) || seen.st_dev != file.device || seen.st_ino != file.inode) return;
  (void)::unlinkat(file.folder.get(), file.name.c_str(), 0);
}

struct ClientThread {
  std::thread thread;
  std::shared_ptr<const std::atomic<bool>> done;  // set as the thread's last step
};

// The client threads and the sockets they still serve, under one mutex. A thread takes
// its socket out before closing it, so the stop never shuts down a reused number.
struct ClientList {
  std::mutex mutex;
  std::vector<ClientThread> threads;
  std::vector<int> streams;
};

void unregister_stream(ClientList& clients, int fd) {
  auto& streams = clients.streams;
  streams.erase(std::remove(streams.begin(), streams.end(), fd), streams.end());
}

// Joins the threads that have finished; the others stay, in their order. The caller
// holds the list's mutex.
void reap_finished_client_threads(std::vector<ClientThread>& threads) {
  auto still_running = threads.begin();
  for (auto& entry : threads) {
    if (entry.done->load(std::memory_order_acquire)) {
      if (entry.thread.joinable()) entry.thread.join();
    } else {
      // A joinable thread must never be assigned to itself.
      if (&*still_running != &entry) *still_running = std::move(entry);
      ++still_running;
    }
  }
  threads.erase(still_running, threads.end());
}

void publish(const HalvernMcpDataSource& data_source, const McpRuntimeStats& counters) {
  try {
    publish_mcp_runtime_stats(data_source, counters);
  } catch (...) {
    // The metrics are advisory; a failing engine must not take the server down.
  }
}

void record(const HalvernMcpDataSource& data_source, DiagnosticsEvent event) {
  try {
    data_source.record_diagnostics_event(std::move(event));
  } catch (...) {
  }
}

// Errors accept(2) reports for a connection that went away before it was taken, and
// those it asks to treat like EAGAIN: the next connection may well succeed.
bool accept_retries_at_once(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Errors of a process or system short of descriptors or memory: they pass, but an
// immediate retry would spin.
bool accept_backs_off(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Connection shares a client thread holds: the registered socket, closed only after it
// left the list, and a duplicate the connection loop owns and closes.
struct ClientConnection {
  UniqueFd registered;
  UniqueFd served;
};

struct AcceptContext {
  fs::path path;
  std::shared_ptr<const SocketFile> file;
  UniqueFd listener;
  int stop_event = -1;  // owned by the handle, which outlives this thread
  std::shared_ptr<const HalvernMcpDataSource> data_source;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<McpRuntimeStats> counters;
  std::shared_ptr<ClientList> clients;
  AcceptFunction accept;
  std::uint32_t allowed_uid = 0;
  std::chrono::milliseconds backoff{100};
  std::size_t max_connections = kMaxConnections;
  ConnectionOptions connection_options;
  bool limit_reported = false;  // for the current run of connections refused at the limit
};

void serve_client(const std::shared_ptr<ClientConnection>& connection,
                  const std::shared_ptr<const HalvernMcpDataSource>& data_source,
                  const std::shared_ptr<std::atomic<bool>>& running, const std::shared_ptr<McpRuntimeStats>& counters,
                  const std::shared_ptr<ClientList>& clients, const std::shared_ptr<std::atomic<bool>>& done,
                  const ConnectionOptions& options) {
  try {
    auto ended = handle_connection(std::move(connection->served), data_source, *running, counters, options);
    // A write the stop's shutdown broke is the stop working, not a fault to report.
    if (!ended && running->load(std::memory_order_acquire))
      fmt::print(stderr, "halvern-mcp socket: handle_connection: {}\n", ended.error());
  } catch (const std::exception& error) {
    fmt::print(stderr, "halvern-mcp socket: handle_connection: {}\n", error.what());
  } catch (...) {
    fmt::print(stderr, "halvern-mcp socket: handle_connection: unexpected failure\n");
  }
  {
    std::lock_guard lock(clients->mutex);
    unregister_stream(*clients, connection->registered.get());
  }
  connection->registered.reset();
  counters->active_clients.fetch_sub(1, std::memory_order_relaxed);
  publish(*data_source, *counters);
  done->store(true, std::memory_order_release);
}

void start_client(AcceptContext& context, UniqueFd stream) {
  context.counters->total_connections.fetch_add(1, std::memory_order_relaxed);
  context.counters->active_clients.fetch_add(1, std::memory_order_relaxed);
  publish(*context.data_source, *context.counters);

  auto connection = std::make_shared<ClientConnection>();
  connection->served = UniqueFd(::fcntl(stream.get(), F_DUPFD_CLOEXEC, 0));
  const int duplicate_error = errno;
  connection->registered = std::move(stream);
  std::string failure;
  if (!connection->served) {
    failure = os_error_text(duplicate_error);
  } else {
    std::lock_guard lock(context.clients->mutex);
    try {
      reap_finished_client_threads(context.clients->threads);
      context.clients->threads.reserve(context.clients->threads.size() + 1);
      context.clients->streams.push_back(connection->registered.get());
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::thread thread(serve_client, connection, context.data_source, context.running, context.counters,
                         context.clients, done, context.connection_options);
      context.clients->threads.push_back({std::move(thread), std::move(done)});
      return;
    } catch (const std::system_error& error) {
      failure = os_error_text(error.code().value());
    } catch (const std::exception& error) {
      failure = error.what();
    }
    unregister_stream(*context.clients, connection->registered.get());
  }
  fmt::print(stderr, "halvern-mcp socket: spawn MCP client thread: {}\n", failure);
  connection.reset();  // closes the connection
  context.counters->active_clients.fetch_sub(1, std::memory_order_relaxed);
  publish(*context.data_source, *context.counters);
}

// Only this user's peers are served: another is closed before any byte and not counted.
bool peer_allowed(const AcceptContext& context, int fd) {
  auto peer = halvern_platform::peer_credentials(fd);
  if (!peer) {
    fmt::print(stderr, "halvern-mcp socket: refused connection: peer credentials: {}\n", peer.error());
    return false;
  }
  if (peer->uid == context.allowed_uid) return true;
  const std::string refusal = fmt::format("refused connection from uid {} (pid {}): only uid {} may connect",
                                          peer->uid, peer->pid, context.allowed_uid);
  fmt::print(stderr, "halvern-mcp socket: {}\n", refusal);
  record(*context.data_source,
         DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Ffi, "mcp-connection-refused",
                                   "MCP socket " + refusal)
             .field("peer_uid", peer->uid)
             .field("peer_pid", peer->pid)
             .build());
  return false;
}

// Every connection holds a thread and buffers: past the limit a client is refused and
// not counted.
bool at_connection_limit(const AcceptContext& context) {
  std::lock_guard lock(context.clients->mutex);
  return context.clients->streams.size() >= context.max_connections;
}

// A refused client learns why instead of seeing a stream that ends without a word. The
// line goes out without waiting (a fresh socket's buffer holds it), so a client that does
// not read never holds up the accept thread; nothing it sent is read.
void tell_connection_limit(const AcceptContext& context, int fd) {
  const McpResponse refusal{nullptr, decltype(McpResponse::body)(
                                          std::in_place_type<McpResponse::Error>,
                                          jsonrpc_error(kConnectionLimitErrorCode,
                                                        connection_limit_message(context.max_connections)))};
  auto line = encode_response(refusal);
  if (!line) return;
  line->push_back('\n');
  (void)::send(fd, line->data(), line->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// One event and one line for the first client of a run refused at the limit, so that a
// flood of clients does not become a flood of events.
void report_connection_limit(AcceptContext& context) {
  if (context.limit_reported) return;
  context.limit_reported = true;
  const std::string refusal =
      fmt::format("refused connection: {} connections are already open", context.max_connections);
  fmt::print(stderr, "halvern-mcp socket: {}\n", refusal);
  record(*context.data_source,
         DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Ffi, "mcp-connection-limit",
                                   "MCP socket " + refusal)
             .field("path", context.path.string())
             .field("limit", context.max_connections)
             .build());
}

enum class Woken { Listener, Stop, Failed };

Woken wait_for_listener(const AcceptContext& context, int& error) {
  pollfd waits[2] = {{context.stop_event, POLLIN, 0}, {context.listener.get(), POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return Woken::Failed;
    }
    if (waits[0].revents != 0) return Woken::Stop;
    if ((waits[1].revents & POLLNVAL) != 0) {
      error = EBADF;
      return Woken::Failed;
    }
    // Readable, hung up or in error: accept says which.
    if (waits[1].revents != 0) return Woken::Listener;
  }
}

// Sleeps for the back-off; true when the stop came meanwhile.
bool stopped_during(const AcceptContext& context, std::chrono::milliseconds pause) {
  pollfd wait{context.stop_event, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

DiagnosticsEvent accept_failed_event(const AcceptContext& context, DiagnosticsLevel level, int error,
                                     std::string_view consequence) {
  const std::string error_text = os_error_text(error);
  return DiagnosticsEvent::builder(level, DiagnosticsSubsystem::Ffi, "mcp-accept-failed",
                                   fmt::format("accept MCP connection on {}: {}; {}", context.path.string(),
                                               error_text, consequence))
      .field("path", context.path.string())
      .field("error", error_text)
      .build();
}

void accept_loop(AcceptContext& context) {
  bool warned = false;
  while (context.running->load(std::memory_order_acquire)) {
    int error = 0;
    const Woken woken = wait_for_listener(context, error);
    if (woken == Woken::Stop) break;
    if (woken == Woken::Failed) {
      record(*context.data_source,
             accept_failed_event(context, DiagnosticsLevel::Error, error, "the listener is closed"));
      break;
    }
    auto accepted = context.accept(context.listener.get());
    if (!accepted) {
      const int failed = accepted.error();
      if (accept_retries_at_once(failed)) continue;
      if (accept_backs_off(failed)) {
        if (!warned) {
          warned = true;
          record(*context.data_source,
                 accept_failed_event(context, DiagnosticsLevel::Warn, failed,
                                     fmt::format("retrying every {} ms", context.backoff.count())));
        }
        if (stopped_during(context, context.backoff)) break;
        continue;
      }
      record(*context.data_source,
             accept_failed_event(context, DiagnosticsLevel::Error, failed, "the listener is closed"));
      break;
    }
    // A client that came during the stop is closed without a byte and not counted.
    if (!context.running->load(std::memory_order_acquire)) break;
    if (!peer_allowed(context, accepted->get())) continue;
    if (at_connection_limit(context)) {
      report_connection_limit(context);
      tell_connection_limit(context, accepted->get());
      continue;  // closes the connection
    }
    context.limit_reported = false;
    start_client(context, std::move(*accepted));
  }
  {
    std::lock_guard lock(context.clients->mutex);
    reap_finished_client_threads(context.clients->threads);
  }
  remove_own_socket_file(*context.file);
}

void run_accept_thread(const std::shared_ptr<AcceptContext>& context) {
  try {
    accept_loop(*context);
  } catch (const std::exception& error) {
    fmt::print(stderr, "halvern-mcp socket: accept loop: {}\n", error.what());
    remove_own_socket_file(*context->file);
  } catch (...) {
    remove_own_socket_file(*context->file);
  }
  context->listener.reset();
}

// The socket's folder, held open: every later step acts on the folder that was
// checked, whatever its path comes to name meanwhile.
struct SocketFolder {
  UniqueFd fd;
  dev_t device = 0;
  ino_t inode = 0;
};

// The folder a socket path names, without trailing "." or empty components, so that
// its last component is the folder itself and a link there is not followed.
fs::path folder_of(const fs::path& path) {
  fs::path dir = path.parent_path();
  while (!dir.empty() && (dir.filename().empty() || dir.filename() == ".")) {
    fs::path up = dir.parent_path();
    if (up == dir) break;
    dir = std::move(up);
  }
  return dir.empty() ? fs::path(".") : dir;
}

std::string create_failure(const fs::path& dir, int error) {
  return fmt::format("create MCP socket directory {}: {}", dir.string(), os_error_text(error));
}

// A folder another user owns, or one others may write to, lets them rename the socket
// and bind an impostor in its place: such a folder is refused, never repaired. Folders
// the start made, and the dedicated ".halvern" folder, are narrowed to the user alone.
std::expected<SocketFolder, std::string> check_folder(UniqueFd fd, const fs::path& folder, bool created,
                                                      bool dedicated) {
  struct stat seen {};
  if (::fstat(fd.get(), &seen) != 0) return std::unexpected(create_failure(folder, errno));
  if (seen.st_uid != ::geteuid())
    return std::unexpected(fmt::format("refused: {} is owned by uid {}", folder.string(), seen.st_uid));
  if (!created && (seen.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected(fmt::format("refused: {} is writable by group or others", folder.string()));
  if ((created || dedicated) && ::fchmod(fd.get(), 0700) != 0)
    return std::unexpected(
        fmt::format("set MCP socket directory permissions {}: {}", folder.string(), os_error_text(errno)));
  return SocketFolder{std::move(fd), seen.st_dev, seen.st_ino};
}

// Opens name in the folder at_fd (AT_FDCWD: a path) as a folder, a link there refused.
std::expected<UniqueFd, std::string> open_folder_nofollow(int at_fd, const fs::path& name, const fs::path& shown) {
  UniqueFd fd(::openat(at_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd) return fd;
  const int error = errno;
  struct stat seen {};
  if (::fstatat(at_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(seen.st_mode))
    return std::unexpected(fmt::format("refused: {} is a symbolic link", shown.string()));
  return std::unexpected(create_failure(shown, error));
}

// Opens the socket's folder, creating it and its missing ancestors (mode 0700) one at a
// time below the deepest one that exists.
std::expected<SocketFolder, std::string> open_socket_folder(const fs::path& dir) {
  const bool dedicated = dir.filename() == ".halvern";
  std::vector<fs::path> missing;
  fs::path existing = dir;
  for (;;) {
    struct stat seen {};
    if (::lstat(existing.c_str(), &seen) == 0) break;
    if (errno != ENOENT) return std::unexpected(create_failure(dir, errno));
    missing.push_back(existing);
    fs::path up = existing.parent_path();
    if (up == existing) break;
    existing = up.empty() ? fs::path(".") : std::move(up);
  }
  if (missing.empty()) {
    auto fd = open_folder_nofollow(AT_FDCWD, dir, dir);
    if (!fd) return std::unexpected(std::move(fd.error()));
    return check_folder(std::move(*fd), dir, false, dedicated);
  }

  // The ancestors above the missing folders are followed as usual.
  UniqueFd parent(::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return std::unexpected(create_failure(dir, errno));
  std::expected<SocketFolder, std::string> folder = std::unexpected(create_failure(dir, ENOENT));
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    const fs::path name = at->filename();
    bool created = true;
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
      if (errno != EEXIST) return std::unexpected(create_failure(dir, errno));
      created = false;  // made by someone else meanwhile: it must pass as an existing one
    }
    auto fd = open_folder_nofollow(parent.get(), name, *at);
    if (!fd) return std::unexpected(std::move(fd.error()));
    folder = check_folder(std::move(*fd), *at, created, dedicated && *at == dir);
    if (!folder) return folder;
    parent = UniqueFd(::fcntl(folder->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!parent) return std::unexpected(create_failure(dir, errno));
  }
  return folder;
}

// A socket file in the folder is removed only when nobody listens on it.
std::expected<void, std::string> clear_socket_path(const SocketFolder& folder, const std::string& name,
                                                   const fs::path& path) {
  const std::string shown = path.string();
  struct stat seen {};
  if (::fstatat(folder.fd.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISSOCK(seen.st_mode)) return std::unexpected("refusing to replace non-socket MCP path " + shown);
  auto probe = halvern_platform::try_connect_unix(shown);
  if (probe) return std::unexpected(fmt::format("MCP socket {} is in use", shown));
  if (probe.error() == ENOENT) return {};
  if (probe.error() != ECONNREFUSED)
    return std::unexpected(fmt::format("remove stale MCP socket {}: {}", shown, os_error_text(probe.error())));
  if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(fmt::format("remove stale MCP socket {}: {}", shown, os_error_text(errno)));
  return {};
}

// A Unix socket can only be bound by path: afterwards the path's folder must still be
// the one that was checked, and the socket file must be in it.
std::expected<SocketFile, std::string> verify_bound(SocketFolder folder, const fs::path& dir, const std::string& name,
                                                    const fs::path& path) {
  struct stat now {};
  if (::lstat(dir.c_str(), &now) != 0 || !S_ISDIR(now.st_mode) || now.st_dev != folder.device ||
      now.st_ino != folder.inode)
    return std::unexpected(fmt::format("refused: {} was replaced while the socket was bound", dir.string()));
  struct stat bound {};
  if (::fstatat(folder.fd.get(), name.c_str(), &bound, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(fmt::format("bind MCP socket {}: {}", path.string(), os_error_text(errno)));
  if (!S_ISSOCK(bound.st_mode))
    return std::unexpected(fmt::format("refused: {} was replaced while the socket was bound", dir.string()));
  return SocketFile{std::move(folder.fd), name, bound.st_dev, bound.st_ino};
}

}  // namespace

struct LocalMcpServerHandle::State {
  fs::path path;
  std::shared_ptr<const SocketFile> file;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<ClientList> clients;
  std::shared_ptr<McpRuntimeStats> counters;
  UniqueFd stop_event;
  std::thread accept_thread;
};

LocalMcpServerHandle::LocalMcpServerHandle() = default;
LocalMcpServerHandle::LocalMcpServerHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalMcpServerHandle::~LocalMcpServerHandle() { stop(); }
LocalMcpServerHandle::LocalMcpServerHandle(LocalMcpServerHandle&&) noexcept = default;
LocalMcpServerHandle& LocalMcpServerHandle::operator=(LocalMcpServerHandle&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

const fs::path& LocalMcpServerHandle::socket_path() const {
  static const fs::path empty;
  return state_ ? state_->path : empty;
}

std::shared_ptr<McpRuntimeStats> LocalMcpServerHandle::counters() const { return state_ ? state_->counters : nullptr; }

void LocalMcpServerHandle::stop() {
  if (!state_) return;
  const std::unique_ptr<State> state = std::move(state_);
  state->running->store(false, std::memory_order_release);
  // The accept thread waits on this as well as on the listener, so the stop reaches it
  // even when the socket file was removed or replaced from outside.
  const std::uint64_t one = 1;
  while (::write(state->stop_event.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  if (state->accept_thread.joinable()) state->accept_thread.join();

  // Idle clients, clients that stopped reading and clients mid-call all see the end of
  // their stream now; each thread then leaves at its next read or write.
  std::vector<ClientThread> threads;
  {
    std::lock_guard lock(state->clients->mutex);
    for (const int fd : state->clients->streams) (void)::shutdown(fd, SHUT_RDWR);
    threads = std::move(state->clients->threads);
    state->clients->threads.clear();
  }
  for (auto& entry : threads) {
    if (entry.thread.joinable()) entry.thread.join();
  }
  remove_own_socket_file(*state->file);
}

std::expected<LocalMcpServerHandle, std::string> start_local_socket_server(
    std::shared_ptr<const HalvernMcpDataSource> data_source, const fs::path& path) {
  return start_local_socket_server(std::move(data_source), path, LocalSocketServerOptions{});
}

std::expected<LocalMcpServerHandle, std::string> start_local_socket_server(
    std::shared_ptr<const HalvernMcpDataSource> data_source, const fs::path& path_argument,
    LocalSocketServerOptions options) {
  const fs::path path = path_argument;
  const std::string shown = path.string();
  // A path sun_path cannot hold would be cut or autobound: refuse it before touching
  // anything.
  if (auto fits = halvern_platform::check_unix_socket_path(shown); !fits)
    return std::unexpected(fmt::format("bind MCP socket {}: {}", shown, fits.error()));

  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected("refusing to replace non-socket MCP path " + shown);
  const fs::path dir = folder_of(path);
  auto folder = open_socket_folder(dir);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto cleared = clear_socket_path(*folder, name, path); !cleared) return std::unexpected(std::move(cleared.error()));

  auto listener = halvern_platform::UnixListener::bind(shown);
  if (!listener) return std::unexpected(fmt::format("bind MCP socket {}: {}", shown, listener.error()));
  auto bound = verify_bound(std::move(*folder), dir, name, path);
  if (!bound) return std::unexpected(std::move(bound.error()));
  const auto file = std::make_shared<const SocketFile>(std::move(*bound));
  if (::fchmodat(file->folder.get(), name.c_str(), 0600, 0) != 0)
    return std::unexpected(fmt::format("set MCP socket permissions {}: {}", shown, os_error_text(errno)));

  auto state = std::make_unique<LocalMcpServerHandle::State>();
  state->path = path;
  state->file = file;
  state->running = std::make_shared<std::atomic<bool>>(true);
  state->clients = std::make_shared<ClientList>();
  state->counters = std::make_shared<McpRuntimeStats>();
  state->stop_event = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!state->stop_event) {
    const int error = errno;
    remove_own_socket_file(*file);
    return std::unexpected("spawn MCP accept thread: " + os_error_text(error));
  }

  auto context = std::make_shared<AcceptContext>();
  context->path = path;
  context->file = file;
  context->listener = listener->release();
  context->stop_event = state->stop_event.get();
  context->data_source = std::move(data_source);
  context->running = state->running;
  context->counters = state->counters;
  context->clients = state->clients;
  context->accept = options.accept ? std::move(options.accept) : AcceptFunction(halvern_platform::accept_connection);
  context->allowed_uid = options.allowed_uid.value_or(static_cast<std::uint32_t>(::geteuid()));
  context->backoff = options.accept_backoff;
  context->max_connections = options.max_connections;
  context->connection_options.message_deadline = options.message_deadline;
  context->connection_options.budget = std::make_shared<MessageBudget>(options.buffered_bytes_limit);
  try {
    state->accept_thread = std::thread(run_accept_thread, context);
  } catch (const std::system_error& error) {
    context.reset();
    remove_own_socket_file(*file);
    return std::unexpected("spawn MCP accept thread: " + os_error_text(error.code().value()));
  }
  return LocalMcpServerHandle(std::move(state));
}

std::string connection_limit_message(std::size_t limit) {
  return fmt::format("Halvern's MCP server is at its limit of {} connections; close another client and retry", limit);
}

bool is_socket_listener_reachable(const fs::path& path) {
  return halvern_platform::try_connect_unix(path.string()).has_value();
}

fs::path default_socket_path(const halvern_platform::EnvironmentLookup& environment) {
  if (auto value = environment("HALVERN_MCP_SOCKET_PATH")) return fs::path(*value);
  fs::path base;
  if (auto home = halvern_platform::home_folder(environment)) {
    base = *home;
  } else {
    std::error_code error;
    base = fs::temp_directory_path(error);
    if (error || base.empty()) base = "/tmp";
  }
  return base / ".halvern" / "mcp.sock";
}

}  // namespace halvern_mcp::transport
