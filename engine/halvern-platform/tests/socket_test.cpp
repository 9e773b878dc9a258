// Stream sockets to local peers: connect errors, time limits, a peer that closes
// early, and a loopback TCP connect.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "halvern/platform/socket.h"
#include "halvern/platform/testing/socket_server.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform {
namespace {

using namespace std::chrono_literals;
using testing::line_framing;
using testing::Reply;
using testing::SocketServer;

TEST(Socket, ConnectErrorsNameTheOsError) {
  testing::TempTree tree;
  auto missing = SocketStream::connect_unix(tree.at("absent.sock"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  tree.write("plain", "not a socket");
  auto refused = SocketStream::connect_unix(tree.at("plain"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Connection refused (os error 111)");

  // One byte more than sun_path holds fails instead of connecting to a cut path.
  const std::string too_long(max_unix_socket_path() + 1, 'a');
  auto long_path = SocketStream::connect_unix(too_long);
  ASSERT_FALSE(long_path);
  EXPECT_EQ(long_path.error(), "socket path too long: 108 bytes, at most 107");
  EXPECT_FALSE(SocketStream::connect_unix(""));
}

TEST(Socket, ReadLimitEndsASilentPeer) {
  SocketServer server(SocketServer::Transport::Unix,
                      [](const std::string&) { return Reply().silence(); }, line_framing());
  auto stream = SocketStream::connect_unix(server.path());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->set_read_timeout(100ms));
  ASSERT_TRUE(stream->write_all("hello\n"));
  auto read = stream->read_to_end(1024);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(Socket, WritingToAClosedPeerFailsWithoutSignal) {
  // The server closes after the first line without reading on; later writes must come
  // back as EPIPE (a SIGPIPE would end the test binary).
  SocketServer server(SocketServer::Transport::Unix,
                      [](const std::string&) { return Reply(); }, line_framing());
  auto stream = SocketStream::connect_unix(server.path());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->set_write_timeout(2s));
  ASSERT_TRUE(stream->write_all("one\n"));
  ASSERT_TRUE(stream->set_read_timeout(5s));
  char byte;
  auto end = stream->read_some({&byte, 1});
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
  std::expected<void, std::string> write;
  for (int i = 0; i < 100 && write; ++i) write = stream->write_all(std::string(65536, 'x'));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), "Broken pipe (os error 32)");
}

TEST(Socket, LoopbackTcpExchange) {
  SocketServer server(SocketServer::Transport::LoopbackTcp,
                      [](const std::string& line) { return Reply().send("echo " + line); },
                      line_framing());
  auto stream = SocketStream::connect_tcp("127.0.0.1", server.port(), 2s);
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->set_read_timeout(5s));
  ASSERT_TRUE(stream->write_all("ping\n"));
  auto reply = stream->read_to_end(1024);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "echo ping\n");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"ping\n"});
  server.stop();
  auto closed = SocketStream::connect_tcp("127.0.0.1", server.port(), 2s);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Connection refused (os error 111)");
}

TEST(Socket, PeerCredentialsNameTheServingProcess) {
  SocketServer server(SocketServer::Transport::Unix, [](const std::string&) { return Reply(); },
                      line_framing());
  auto stream = SocketStream::connect_unix(server.path());
  ASSERT_TRUE(stream) << stream.error();
  const auto peer = stream->peer_credentials();
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(peer->uid, ::getuid());
  EXPECT_EQ(peer->gid, ::getgid());
  EXPECT_EQ(peer->pid, ::getpid());  // the fake server runs in this process

  const auto not_a_socket = peer_credentials(-1);
  ASSERT_FALSE(not_a_socket);
  EXPECT_EQ(not_a_socket.error(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace halvern_platform

namespace halvern_platform {
namespace {

TEST(UnixListener, PathsSunPathCannotHoldFailInsteadOfAutobinding) {
  auto empty = UnixListener::bind("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "socket path is empty");
  testing::TempTree tree;
  std::string too_long = tree.path() + "/";
  too_long.append(max_unix_socket_path() + 1 - too_long.size(), 'a');
  auto long_path = UnixListener::bind(too_long);
  ASSERT_FALSE(long_path);
  EXPECT_EQ(long_path.error(), "socket path too long: 108 bytes, at most 107");
  EXPECT_FALSE(std::filesystem::exists(too_long));

  tree.write("taken", "x");
  auto taken = UnixListener::bind(tree.at("taken"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Address already in use (os error 98)");
}

TEST(UnixListener, AcceptsBlockingStreamsOfThisUser) {
  testing::TempTree tree;
  auto listener = UnixListener::bind(tree.at("l.sock"));
  ASSERT_TRUE(listener) << listener.error();
  // Nothing pending: the listener never blocks.
  auto nothing = listener->accept();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), EAGAIN);

  auto client = try_connect_unix(tree.at("l.sock"));
  ASSERT_TRUE(client) << client.error();
  auto accepted = listener->accept();
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(::fcntl(accepted->get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::fcntl(client->get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(accepted->get(), F_GETFD) & FD_CLOEXEC, 0);
  auto peer = peer_credentials(accepted->get());
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(peer->uid, ::geteuid());
  EXPECT_EQ(peer->pid, ::getpid());
  ASSERT_EQ(::write(client->get(), "x", 1), 1);
  char byte = 0;
  EXPECT_EQ(::read(accepted->get(), &byte, 1), 1);
}

TEST(UnixListener, ConnectAttemptsReportTheErrno) {
  testing::TempTree tree;
  {
    auto listener = UnixListener::bind(tree.at("stale.sock"));
    ASSERT_TRUE(listener) << listener.error();
  }  // closed: the file stays with nobody listening
  tree.write("plain", "x");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {tree.at("absent.sock"), ENOENT},
      {tree.at("stale.sock"), ECONNREFUSED},
      {tree.at("plain"), ECONNREFUSED},
      {"", EINVAL},
      {std::string(max_unix_socket_path() + 1, 'a'), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    auto connected = try_connect_unix(c.path);
    ASSERT_FALSE(connected) << c.path;
    EXPECT_EQ(connected.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace halvern_platform
