/*
 * Collects a snapshot of tabs, sessions and their context over one connection, and can also stop a
 * session. Each public call opens its own client, completes the handshake, makes its requests in
 * turn and shuts the client down. In a fetch the tab and session lists are required, while a later
 * query that fails leaves a gap, unless the deadline has passed, which fails the whole fetch.
 * inherit_deep_context_from fills such gaps from an earlier snapshot for tabs, sessions and
 * repositories that still exist.
 */
#include "halvern/core/tarnel/fetch.h"

#include <set>

#include "halvern/core/tarnel/client.h"

namespace halvern_core::tarnel {

using halvern_model::Json;

namespace {

// One fetch's connection with its request counter.
class FetchSession {
 public:
  explicit FetchSession(McpUnixClient client) : client_(std::move(client)) {}

  // The id advances even when a call fails, so a late reply to a failed call cannot be taken for
  // the answer to the next one.
  std::expected<Json, std::string> call(std::string_view tool, const Json& arguments) {
    return client_.rpc_tool_call(next_id_++, tool, arguments);
  }

  // The deadline error once a call has run past it; every later step would fail too.
  [[nodiscard]] const std::optional<std::string>& overdue() const { return client_.deadline_error(); }

  // Call last: the socket is shut in both directions, so no further call can succeed.
  void close() { client_.shutdown(); }

 private:
  McpUnixClient client_;
  std::uint64_t next_id_ = 2;  // the handshake took 1
};

// Treats a value that is not an object, a missing member and an unreadable member alike, as
// nullopt, since the callers just leave the entry out.
template <class T>
std::optional<T> read_member(const Json& value, std::string_view member) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(member);
  if (found == value.end()) return std::nullopt;
  auto read = read_tarnel<T>(*found);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Fills what status lacks from the turn status; the child count stays status's.
void fill_from_turn_status(TarnelRuntimeSessionStatus& status, const TarnelRuntimeSessionStatus& turn) {
  // An empty state, a turn count of 0 and an unset optional count as lacking. With status at 0
  // turns and turn at 7 the result is 7; with status at 5 it stays 5.
  if (status.state.empty()) status.state = turn.state;
  if (status.turn_count == 0) status.turn_count = turn.turn_count;
  if (!status.last_completed_turn_id) status.last_completed_turn_id = turn.last_completed_turn_id;
  if (!status.last_exit_reason) status.last_exit_reason = turn.last_exit_reason;
  if (!status.pending_approval) status.pending_approval = turn.pending_approval;
  if (!status.active_run) status.active_run = turn.active_run;
}

std::expected<TarnelSnapshot, std::string> run_fetch(FetchSession& session,
                                                     const TarnelFetchOptions& options) {
  TarnelSnapshot snapshot;
  // Returns a copy, so the text can be moved into the result while the session keeps its own.
  const auto overdue = [&]() -> std::optional<std::string> { return session.overdue(); };

  auto tabs = session.call("tab_list", Json::object());
  // Any failure of this call or of session_list ends the fetch, because the later queries are
  // built on these lists.
  if (!tabs) return std::unexpected(std::move(tabs.error()));
  auto tab_list = read_tarnel<std::vector<TarnelTab>>(*tabs);
  if (!tab_list) return std::unexpected("parse tabs: " + tab_list.error());
  snapshot.tabs = std::move(*tab_list);

  auto sessions = session.call("session_list", Json::object());
  if (!sessions) return std::unexpected(std::move(sessions.error()));
  auto session_list = read_tarnel<std::vector<TarnelSession>>(*sessions);
  if (!session_list) return std::unexpected("parse sessions: " + session_list.error());
  snapshot.sessions = std::move(*session_list);

  // The same information under two tool names: the second is tried if the first fails or gives an
  // unreadable answer. With neither, runtime_info stays unset.
  for (const char* tool : {"tarnel_runtime_info", "runtime_info"}) {
    auto info = session.call(tool, Json::object());
    if (auto failed = overdue()) return std::unexpected(std::move(*failed));
    if (!info) continue;
    if (auto read = read_tarnel<TarnelRuntimeInfo>(*info)) {
      snapshot.runtime_info = std::move(*read);
      break;
    }
  }

  std::set<std::string> queried_sessions;
  std::uint64_t handled = 0;
  for (const auto& tab : snapshot.tabs) {
    if (!tab.ai_provider) continue;
    // Counts AI tabs alone. With max_tabs 2 and the tabs AI, plain, AI, AI, the loop ends at the
    // fourth; with 0 it queries none.
    if (handled == options.max_tabs) break;
    ++handled;
    auto status = session.call("tab_status", Json{{"tab_id", tab.tab_id}});
    // Tested before looking at the result: a failed call is otherwise ignored, but once the
    // deadline has passed the remaining calls could not succeed either.
    if (auto failed = overdue()) return std::unexpected(std::move(*failed));
    if (status) {
      if (auto read = read_tarnel<TarnelTabStatus>(*status)) {
        snapshot.tab_statuses.insert_or_assign(tab.tab_id, std::move(*read));
      }
    }
    // Several tabs can share a session; insert reports whether the id is new, so a session is
    // queried once. The tab's own status has been fetched by then.
    if (!tab.ai_session_id || !queried_sessions.insert(*tab.ai_session_id).second) continue;
    const Json by_session{{"session_id", *tab.ai_session_id}};
    TarnelRuntimeSessionStatus runtime;
    auto got = session.call("runtime_session_get", by_session);
    if (auto failed = overdue()) return std::unexpected(std::move(*failed));
    if (got) {
      if (auto read = read_tarnel<TarnelRuntimeSessionStatus>(*got)) runtime = std::move(*read);
    }
    // The turn status costs another request per session, so it is left to deep fetches. If it
    // fails, what runtime_session_get gave stays as it is.
    if (options.deep) {
      auto turn = session.call("runtime_turn_status", by_session);
      if (auto failed = overdue()) return std::unexpected(std::move(*failed));
      if (turn) {
        if (auto read = read_tarnel<TarnelRuntimeSessionStatus>(*turn)) fill_from_turn_status(runtime, *read);
      }
    }
    // Stored even when every query failed: the session is known to exist.
    snapshot.runtime_sessions.insert_or_assign(*tab.ai_session_id, std::move(runtime));
  }

  if (options.deep && options.max_repos != 0) {
    std::set<std::string> roots;
    for (const auto& tab : snapshot.tabs) {
      if (!tab.ai_provider || !tab.repo_root) continue;
      const std::string& root = *tab.repo_root;
      // A root past the limit stays in the set, so its size remains above max_repos and later
      // roots are skipped too. With max_repos 2, the third distinct root and those after it get no
      // queries.
      if (!roots.insert(root).second || roots.size() > options.max_repos) continue;
      auto metadata = session.call("repo_get_metadata", Json{{"repo_path", root}});
      if (auto failed = overdue()) return std::unexpected(std::move(*failed));
      if (metadata) {
        if (auto stats = read_member<TarnelRepoStats>(*metadata, "stats")) {
          snapshot.repo_stats.insert_or_assign(root, std::move(*stats));
        }
      }
      // Independent of the metadata: a repository may end up with stats, events, both or neither.
      auto events = session.call("repo_get_events", Json{{"limit", 12}, {"repo_path", root}});
      if (auto failed = overdue()) return std::unexpected(std::move(*failed));
      if (events) {
        if (auto list = read_member<std::vector<TarnelRepoEvent>>(*events, "events")) {
          snapshot.repo_events.insert_or_assign(root, std::move(*list));
        }
      }
    }
  }

  if (options.deep) {
    auto runs = session.call("run_list", Json{{"limit", 10}});
    if (auto failed = overdue()) return std::unexpected(std::move(*failed));
    if (runs) {
      if (auto read = read_tarnel<std::vector<TarnelRun>>(*runs)) snapshot.runs = std::move(*read);
    }
  }
  return snapshot;
}

// Gives a client that is ready for tool calls. The deadline starts before connecting and so covers
// the handshake as well. If the handshake fails, the client's destructor shuts the connection
// down.
std::expected<McpUnixClient, std::string> open(std::string_view socket_path,
                                               std::chrono::milliseconds deadline) {
  auto client = McpUnixClient::connect(socket_path, deadline_after(deadline));
  if (!client) return client;
  if (auto opened = open_session(*client); !opened) return std::unexpected(std::move(opened.error()));
  return client;
}

}  // namespace

// Meant for a new snapshot that was fetched with less depth. Values already present win, and the
// previous snapshot is left unchanged.
void TarnelSnapshot::inherit_deep_context_from(const TarnelSnapshot& previous) {
  if (!runtime_info) runtime_info = previous.runtime_info;
  // The sets hold views into this snapshot's own strings, which is valid because tabs and sessions
  // are not changed below.
  std::set<std::string_view> tab_ids;
  std::set<std::string_view> session_ids;
  std::set<std::string_view> roots;
  for (const auto& tab : tabs) {
    tab_ids.insert(tab.tab_id);
    if (tab.ai_session_id) session_ids.insert(*tab.ai_session_id);
    if (tab.repo_root) roots.insert(*tab.repo_root);
  }
  // Sessions count as present when they are listed, even if no tab refers to them.
  for (const auto& session : sessions) session_ids.insert(session.session_id);
  for (const auto& [id, status] : previous.tab_statuses) {
    // try_emplace does nothing when the key exists, so a freshly fetched status is not
    // overwritten. Entries of closed tabs are not carried over.
    if (tab_ids.contains(id)) tab_statuses.try_emplace(id, status);
  }
  for (const auto& [id, status] : previous.runtime_sessions) {
    if (session_ids.contains(id)) runtime_sessions.try_emplace(id, status);
  }
  for (const auto& [root, stats] : previous.repo_stats) {
    if (roots.contains(root)) repo_stats.try_emplace(root, stats);
  }
  for (const auto& [root, events] : previous.repo_events) {
    if (roots.contains(root)) repo_events.try_emplace(root, events);
  }
  // Runs are not tied to a tab here, so the list is taken over whole, and just when this snapshot
  // has none.
  if (runs.empty()) runs = previous.runs;
}

std::expected<TarnelSnapshot, std::string> fetch_snapshot_with_options(std::string_view socket_path,
                                                                       const TarnelFetchOptions& options) {
  return fetch_snapshot_with_options(socket_path, options, kFetchDeadline);
}

std::expected<TarnelSnapshot, std::string> fetch_snapshot_with_options(std::string_view socket_path,
                                                                       const TarnelFetchOptions& options,
                                                                       std::chrono::milliseconds deadline) {
  auto client = open(socket_path, deadline);
  if (!client) return std::unexpected(std::move(client.error()));
  FetchSession session(std::move(*client));
  // The result is held in a variable so that the session is closed on success and on failure
  // alike.
  auto snapshot = run_fetch(session, options);
  session.close();
  return snapshot;
}

std::expected<void, std::string> stop_session(std::string_view socket_path, std::string_view session_id,
                                              bool force) {
  return stop_session(socket_path, session_id, force, kStopDeadline);
}

// force is passed on to the tool unchanged. Success means that the call returned a readable tool
// answer; its content is not examined.
std::expected<void, std::string> stop_session(std::string_view socket_path, std::string_view session_id,
                                              bool force, std::chrono::milliseconds deadline) {
  auto client = open(socket_path, deadline);
  if (!client) return std::unexpected(std::move(client.error()));
  // Id 2, because open has used 1 for the handshake.
  auto stopped = client->rpc_tool_call(
      2, "runtime_session_stop", Json{{"force", force}, {"session_id", std::string(session_id)}});
  client->shutdown();
  if (!stopped) return std::unexpected(std::move(stopped.error()));
  return {};
}

}  // namespace halvern_core::tarnel
