// The loopback listener and the network channel's plain-socket operations.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "host/api/memory_map.hpp"
#include "host/host.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

int connect_loopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

class Network : public testing::Test {
 protected:
  void SetUp() override { host::attach_memory(t.raw(), t.size()); }
  void TearDown() override { host::attach_memory(nullptr, 0); }
  int64_t net_write(uint64_t off, uint64_t len) {
    return host::host_write(kChannelNetwork, t.raw(off), len, off);
  }
  int64_t net_read(uint64_t off, uint64_t cap) {
    return host::host_read(kChannelNetwork, t.raw(off), cap, off);
  }
  int64_t listen_port() const { return t.mem().load_i64(memory_map::kListenPortWord); }
  test::TestMemory t{1 << 20};
};

TEST_F(Network, FirstCallCreatesTheListenerAndPollsWaitUpToASecond) {
  EXPECT_EQ(listen_port(), 0);
  EXPECT_EQ(net_write(4096, 0), 0);  // no connection to end
  int64_t port = listen_port();
  ASSERT_GT(port, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 0), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LE(waited, std::chrono::milliseconds(3000));
}

TEST_F(Network, OneConnectionAtATimeWithPlainBytes) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int port = static_cast<int>(listen_port());
  int client = connect_loopback(port);
  ASSERT_GE(client, 0);
  EXPECT_EQ(net_read(4096, 0), 1);  // waiting, not yet accepted
  ASSERT_EQ(send(client, "ping", 4, 0), 4);
  EXPECT_EQ(net_read(4096, 64), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw(4096)), 4), "ping");
  // With a connection open the poll answers at once.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  t.put(4096, "pong");
  EXPECT_EQ(net_write(4096, 4), 4);
  char got[8] = {};
  EXPECT_EQ(recv(client, got, sizeof got, 0), 4);
  EXPECT_EQ(net_write(4096, 0), 0);  // end the connection
  EXPECT_EQ(recv(client, got, sizeof got, 0), 0);
  close(client);
}

TEST_F(Network, APeerThatLeftNeverFaultsTheHost) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int client = connect_loopback(static_cast<int>(listen_port()));
  ASSERT_GE(client, 0);
  ASSERT_EQ(send(client, "x", 1, 0), 1);
  ASSERT_EQ(net_read(4096, 1), 1);
  close(client);
  // Sends are answered with their length even though nobody reads them.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(net_write(8192, 65536), 65536);
  EXPECT_EQ(net_read(4096, 64), 0);
  EXPECT_EQ(net_write(4096, 0), 0);
}

TEST_F(Network, ATakenPortMovesToAFreeOne) {
  // Hold 5185 ourselves when we can; when we cannot, somebody else holds it.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(5185);
  bool held = bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(holder, 1) == 0;
  ASSERT_EQ(net_write(4096, 0), 0);
  EXPECT_GT(listen_port(), 0);
  if (held) {
    EXPECT_NE(listen_port(), 5185);
  }
  close(holder);
}

TEST_F(Network, TheAddressMustNotBeNullEvenForLengthZero) {
  EXPECT_EQ(host::host_read(kChannelNetwork, nullptr, 0, 0), -1);
  EXPECT_EQ(host::host_write(kChannelNetwork, nullptr, 0, 0), -1);
  EXPECT_EQ(listen_port(), 0);  // nothing was tried
}

}  // namespace
}  // namespace vh
