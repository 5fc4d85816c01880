// The network channel's socket half: the loopback listener, the one-second
// poll, accepting one connection at a time, and the four network operations.
// Bytes travel as TLS records (host/tls.cpp).
#include "host/api/memory_map.hpp"
#include "host/api/words.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"

namespace vh::host {
namespace {

constexpr uint16_t kPreferredPort = 5185;
constexpr int kBacklog = 4;
constexpr int kPollWaitMs = 1'000;
// Every socket call of a connection waits at most this long.
constexpr int kConnectionTimeoutMs = 5'000;
// A connection's receives, its handshake among them, end this long after it
// was taken, unless the application moves the deadline (a body may take longer).
constexpr uint64_t kConnectionBudgetTicks = 50'000'000;  // 5 seconds
constexpr uint64_t kTicksPerMs = 10'000;
constexpr uint64_t kDeadlineBytes = 8;

struct NetworkState {
  platform::Socket listener = platform::kNoSocket;
  platform::Socket connection = platform::kNoSocket;
  uint64_t receive_deadline = 0;  // ClockTicks; meaningful while a connection is open
};
NetworkState g_net;

int64_t load_listen_port() {
  return static_cast<int64_t>(load_le64(memory_base() + memory_map::kListenPortWord));
}
void store_listen_port(int64_t port) {
  store_le64(memory_base() + memory_map::kListenPortWord, static_cast<uint64_t>(port));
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
  int waiting = platform::socket_wait_readable(g_net.listener, kPollWaitMs);
  if (waiting == 1 && !tls_ready()) {
    // Without TLS no client can ever be served: reporting it as waiting would
    // send the caller round a poll that answers at once, without end. The
    // client is turned away at once instead and the poll answers none.
    platform::socket_close(platform::socket_accept(g_net.listener));
    return 0;
  }
  return waiting;
}

}  // namespace

// The open connection, or the next client once it connects (blocking).
int64_t connection_accept() {
  if (g_net.connection != platform::kNoSocket) return g_net.connection;
  if (g_net.listener == platform::kNoSocket) return kNoConnection;
  platform::Socket c = platform::socket_accept(g_net.listener);
  if (c == platform::kNoSocket) return kNoConnection;
  g_net.connection = c;
  g_net.receive_deadline = platform::clock_ticks() + kConnectionBudgetTicks;
  platform::socket_set_timeouts(c, kConnectionTimeoutMs);
  return c;
}

int connection_receive_wait_ms() {
  const uint64_t now = platform::clock_ticks();
  if (g_net.connection == platform::kNoSocket || now >= g_net.receive_deadline) return 0;
  const uint64_t left_ms = (g_net.receive_deadline - now + kTicksPerMs - 1) / kTicksPerMs;
  return left_ms < static_cast<uint64_t>(kConnectionTimeoutMs) ? static_cast<int>(left_ms)
                                                                : kConnectionTimeoutMs;
}

void connection_end() {
  platform::socket_close(g_net.connection);
  g_net.connection = platform::kNoSocket;
  g_net.receive_deadline = 0;
}

void network_reset() {
  tls_connection_reset();
  platform::socket_close(g_net.connection);
  platform::socket_close(g_net.listener);
  g_net = NetworkState{};
}

int64_t network_write(const uint8_t* bytes, uint64_t length) {
  listener_open();
  if (length == 0) return tls_close();
  // A failed send shows at the next receive; the sender is told it went.
  tls_write(bytes, length);
  return static_cast<int64_t>(length);
}

int64_t network_deadline_write(const uint8_t* bytes, uint64_t length) {
  if (length != kDeadlineBytes) return -1;
  // Between connections there is nothing to move; the next one gets its own.
  if (g_net.connection == platform::kNoSocket) return 0;
  g_net.receive_deadline = load_le64(bytes);
  return static_cast<int64_t>(kDeadlineBytes);
}

int64_t network_deadline_read(uint8_t* buffer, uint64_t capacity) {
  if (capacity < kDeadlineBytes) return -1;
  store_le64(buffer, g_net.connection == platform::kNoSocket ? 0 : g_net.receive_deadline);
  return static_cast<int64_t>(kDeadlineBytes);
}

int64_t network_read(uint8_t* buffer, uint64_t capacity) {
  listener_open();
  if (capacity == 0) return poll_for_connection();
  // A failure reads as nothing received, so a client never faults the service.
  int64_t n = tls_read(buffer, capacity);
  return n > 0 ? n : 0;
}

}  // namespace vh::host
