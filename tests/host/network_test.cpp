// The loopback listener and the network channel's operations, spoken to
// over TLS by a real client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <string>

#include "host/api/memory_map.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"
#include "support/test_memory.hpp"
#include "support/tls_client.hpp"
#include "support/user_folders.hpp"

namespace vh {
namespace {

class Network : public testing::Test {
 protected:
  void SetUp() override {
    platform::prepare_process();
    host::attach_memory(t.raw(), t.size());
    host::tls_start();
    ASSERT_EQ(t.mem().load_u64(memory_map::kTlsStateWord), memory_map::kTlsStateReady);
  }
  void TearDown() override { host::attach_memory(nullptr, 0); }
  int64_t net_write(uint64_t off, uint64_t len) {
    return host::host_write(kChannelNetwork, t.raw(off), len, off);
  }
  int64_t net_read(uint64_t off, uint64_t cap) {
    return host::host_read(kChannelNetwork, t.raw(off), cap, off);
  }
  int64_t listen_port() const { return t.mem().load_i64(memory_map::kListenPortWord); }
  test::UserFolders folders;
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

TEST_F(Network, OneConnectionAtATimeOverTls) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int port = static_cast<int>(listen_port());
  test::TlsClient client;
  ASSERT_TRUE(client.connect(port));
  EXPECT_EQ(net_read(4096, 0), 1);  // waiting, not yet accepted
  auto answer = std::async(std::launch::async, [&] {
    if (!client.handshake() || !client.send("ping")) return std::string("client failed");
    return client.receive_all();
  });
  EXPECT_EQ(net_read(4096, 64), 4);  // the handshake, then the request's bytes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw(4096)), 4), "ping");
  // With a connection open the poll answers at once.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  t.put(4096, "pong");
  EXPECT_EQ(net_write(4096, 4), 4);
  EXPECT_EQ(net_write(4096, 0), 0);  // end the connection with a close_notify
  EXPECT_EQ(answer.get(), "pong");
  EXPECT_TRUE(client.saw_close_notify());
  // The host served the certificate it keeps for this program.
  std::ifstream file(folders.certificate_file(platform::program_base_name()), std::ios::binary);
  EXPECT_EQ(client.peer_certificate_der(), std::string(std::istreambuf_iterator<char>(file), {}));
}

TEST_F(Network, APeerThatLeftNeverFaultsTheHost) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int port = static_cast<int>(listen_port());
  test::TlsClient client;
  auto sent = std::async(std::launch::async, [&] { return client.open(port) && client.send("x"); });
  ASSERT_EQ(net_read(4096, 1), 1);
  ASSERT_TRUE(sent.get());
  client.close();
  // Sends are answered with their length even though nobody reads them.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(net_write(8192, 65536), 65536);
  EXPECT_EQ(net_read(4096, 64), 0);
  EXPECT_EQ(net_write(4096, 0), 0);
}

// One exchange as the service makes it: read the request, write the answer, end.
std::string serve_one(int port, test::TlsClient& client, std::string_view request,
                      const std::function<void()>& host_side) {
  auto answer = std::async(std::launch::async, [&] {
    if (!client.open(port) || !client.send(request)) return std::string("client failed");
    return client.receive_all();
  });
  host_side();
  return answer.get();
}

TEST_F(Network, LargeAnswersAndSmallReadsCrossRecordsWhole) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int port = static_cast<int>(listen_port());
  constexpr uint64_t kAnswer = 40'000;  // three records: 16,384 + 16,384 + 7,232
  for (uint64_t i = 0; i < kAnswer; ++i) t.raw(65536)[i] = static_cast<uint8_t>(i * 7);
  test::TlsClient client;
  std::string got = serve_one(port, client, "abcdefghij", [&] {
    // Reads of one byte are served in order from the record's plaintext.
    for (char expected : std::string("abcdefghij")) {
      ASSERT_EQ(net_read(4096, 1), 1);
      EXPECT_EQ(static_cast<char>(t.raw(4096)[0]), expected);
    }
    EXPECT_EQ(net_write(65536, kAnswer), static_cast<int64_t>(kAnswer));
    EXPECT_EQ(net_write(4096, 0), 0);
  });
  ASSERT_EQ(got.size(), kAnswer);
  EXPECT_EQ(0, std::memcmp(got.data(), t.raw(65536), kAnswer));
  EXPECT_TRUE(client.saw_close_notify());
}

TEST_F(Network, TheNextConnectionResumesItsSessionAndTls12IsSpoken) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int port = static_cast<int>(listen_port());
  auto host_side = [&] {
    EXPECT_EQ(net_read(4096, 64), 3);
    t.put(4096, "ok");
    EXPECT_EQ(net_write(4096, 2), 2);
    EXPECT_EQ(net_write(4096, 0), 0);
  };
  for (int version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
    SCOPED_TRACE(version);
    test::TlsClient first;
    first.set_versions(version, version);
    EXPECT_EQ(serve_one(port, first, "GET", host_side), "ok");
    EXPECT_FALSE(first.resumed());
    SSL_SESSION* session = first.take_session();
    ASSERT_NE(session, nullptr);
    test::TlsClient second;
    second.set_versions(version, version);
    auto answer = std::async(std::launch::async, [&] {
      if (!second.open(port, session) || !second.send("GET")) return std::string("client failed");
      return second.receive_all();
    });
    host_side();
    EXPECT_EQ(answer.get(), "ok");
    EXPECT_TRUE(second.resumed());
    SSL_SESSION_free(session);
  }
}

TEST_F(Network, AFailedHandshakeEndsOnlyItsOwnConnection) {
  ASSERT_EQ(net_write(4096, 0), 0);
  int port = static_cast<int>(listen_port());
  struct Case {
    const char* name;
    std::string bytes;  // sent before the client goes away
  } cases[] = {
      {"not TLS at all", "GET / HTTP/1.1\r\n\r\n"},
      {"half a handshake record", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)},
      {"TLS 1.1 only", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TlsClient bad;
    bool old_protocol = c.bytes.empty();
    auto gone = std::async(std::launch::async, [&] {
      if (!bad.connect(port)) return false;
      bool refused = true;
      if (old_protocol) {
        bad.set_versions(TLS1_1_VERSION, TLS1_1_VERSION);
        refused = !bad.handshake();
      } else {
        bad.send_raw(c.bytes);
      }
      shutdown(bad.fd(), SHUT_WR);
      return refused;
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_read(4096, 64), 0);  // that connection ends; the read does not wait for another
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(gone.get());
    bad.close();
    // The next client is served.
    test::TlsClient good;
    EXPECT_EQ(serve_one(port, good, "hi",
                        [&] {
                          EXPECT_EQ(net_read(4096, 64), 2);
                          EXPECT_EQ(net_write(4096, 2), 2);
                          EXPECT_EQ(net_write(4096, 0), 0);
                        }),
              "hi");
  }
}

TEST_F(Network, AClientThatSendsNothingTimesOutAfterFiveSeconds) {
  ASSERT_EQ(net_write(4096, 0), 0);
  test::TlsClient silent;
  ASSERT_TRUE(silent.connect(static_cast<int>(listen_port())));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 64), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4'500));
  EXPECT_LE(waited, std::chrono::milliseconds(8'000));
  // The host has closed it: the client sees the end of the stream.
  char byte;
  EXPECT_EQ(recv(silent.fd(), &byte, 1, 0), 0);
}

TEST_F(Network, TheReceiveDeadlineStartsFiveSecondsAfterTheTakeAndCanBeMoved) {
  auto deadline_write = [&](uint64_t ticks, uint64_t length = 8) {
    t.mem().store_u64(2048, ticks);
    return host::host_write(kChannelNetworkDeadline, t.raw(2048), length, 2048);
  };
  auto deadline_read = [&] {
    t.mem().store_u64(2048, 7);
    EXPECT_EQ(host::host_read(kChannelNetworkDeadline, t.raw(2048), 8, 2048), 8);
    return t.mem().load_u64(2048);
  };
  EXPECT_EQ(deadline_read(), 0u);       // no connection is open
  EXPECT_EQ(deadline_write(1), 0);      // nothing to move
  EXPECT_EQ(deadline_write(1, 7), -1);  // one word or nothing
  EXPECT_EQ(host::host_read(kChannelNetworkDeadline, t.raw(2048), 7, 2048), -1);
  ASSERT_EQ(net_write(4096, 0), 0);
  test::TlsClient client;
  auto sent = std::async(std::launch::async, [&] {
    return client.open(static_cast<int>(listen_port())) && client.send("x");
  });
  ASSERT_EQ(net_read(4096, 1), 1);
  ASSERT_TRUE(sent.get());
  const uint64_t now = platform::clock_ticks();
  const uint64_t deadline = deadline_read();
  EXPECT_GT(deadline, now + 40'000'000);  // five seconds after the take, which was just now
  EXPECT_LE(deadline, now + 50'000'000);
  // Moved one second ahead: the silent client's next receive ends there.
  EXPECT_EQ(deadline_write(now + 10'000'000), 8);
  EXPECT_EQ(deadline_read(), now + 10'000'000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 64), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_LE(waited, std::chrono::milliseconds(2'000));
  // Past the deadline a receive ends at once.
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 64), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(net_write(4096, 0), 0);
  EXPECT_EQ(deadline_read(), 0u);  // it ended with its connection
}

TEST_F(Network, WithoutTlsWaitingClientsAreTurnedAwayAndNothingSpins) {
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  host::tls_start();  // no place for the key: set-up fails
  EXPECT_FALSE(host::tls_ready());
  EXPECT_EQ(t.mem().load_u64(memory_map::kTlsStateWord), memory_map::kTlsStateFailed);
  ASSERT_EQ(net_write(4096, 0), 0);
  test::TlsClient client;
  ASSERT_TRUE(client.connect(static_cast<int>(listen_port())));
  EXPECT_EQ(net_read(4096, 0), 0);  // the waiting client is closed, not reported
  char byte;
  EXPECT_EQ(recv(client.fd(), &byte, 1, 0), 0);
  // With nobody waiting the poll waits its second again.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net_read(4096, 0), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(net_read(4096, 64), 0);
  EXPECT_EQ(net_write(4096, 5), 5);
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
