// The network channel's socket half: the loopback listener, the one-second
// poll, accepting one connection at a time, and the four network operations.
// Bytes travel through the connection transport below.
#include "host/api/memory_map.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"

namespace vh::host {
namespace {

constexpr uint16_t kPreferredPort = 5185;
constexpr int kBacklog = 4;
constexpr int kPollWaitMs = 1'000;
constexpr int kConnectionTimeoutMs = 5'000;

struct NetworkState {
  platform::Socket listener = platform::kNoSocket;
  platform::Socket connection = platform::kNoSocket;
};
NetworkState g_net;

int64_t load_listen_port() {
  const uint8_t* p = memory_base() + memory_map::kListenPortWord;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<int64_t>(v);
}
void store_listen_port(int64_t port) {
  uint8_t* p = memory_base() + memory_map::kListenPortWord;
  uint64_t v = static_cast<uint64_t>(port);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Creates the listener on the first network call of the process; never retried.
void listener_open() {
  if (load_listen_port() != 0) return;
  g_net.listener = platform::tcp_listen_loopback(kPreferredPort, kBacklog);
  if (g_net.listener == platform::kNoSocket)
    g_net.listener = platform::tcp_listen_loopback(0, kBacklog);
  if (g_net.listener != platform::kNoSocket) {
    int32_t port = platform::socket_local_port(g_net.listener);
    if (port > 0) store_listen_port(port);
  }
  if (load_listen_port() == 0) store_listen_port(-1);
}

int64_t poll_for_connection() {
  if (g_net.connection != platform::kNoSocket) return 1;
  if (g_net.listener == platform::kNoSocket) return -1;
  return platform::socket_wait_readable(g_net.listener, kPollWaitMs);
}

// The open connection, or the next client once it connects (blocking).
platform::Socket connection_accept() {
  if (g_net.connection != platform::kNoSocket) return g_net.connection;
  if (g_net.listener == platform::kNoSocket) return platform::kNoSocket;
  platform::Socket c = platform::socket_accept(g_net.listener);
  if (c == platform::kNoSocket) return c;
  g_net.connection = c;
  platform::socket_set_timeouts(c, kConnectionTimeoutMs);
  return c;
}

void connection_end() {
  platform::socket_close(g_net.connection);
  g_net.connection = platform::kNoSocket;
}

}  // namespace

void network_reset() {
  platform::socket_close(g_net.connection);
  platform::socket_close(g_net.listener);
  g_net = NetworkState{};
}

int64_t network_write(const uint8_t* bytes, uint64_t length) {
  listener_open();
  if (length == 0) {
    connection_end();
    return 0;
  }
  platform::Socket c = connection_accept();
  // A failed send shows at the next receive; the sender is told it went.
  if (c != platform::kNoSocket) platform::socket_send(c, bytes, length);
  return static_cast<int64_t>(length);
}

int64_t network_read(uint8_t* buffer, uint64_t capacity) {
  listener_open();
  if (capacity == 0) return poll_for_connection();
  platform::Socket c = connection_accept();
  if (c == platform::kNoSocket) return 0;
  return platform::socket_recv(c, buffer, capacity);
}

}  // namespace vh::host
