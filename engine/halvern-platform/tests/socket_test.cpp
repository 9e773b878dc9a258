// Stream sockets to local peers: connect errors, time limits, a peer that closes
// early, and a loopback TCP connect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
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
