// The network channel's TLS half: the handshake on the first read or write of
// each connection, records in and out of fixed buffers, and the close_notify
// at the end. The TLS library only transforms bytes (host/platform/tls_engine.hpp);
// every socket call is made here, on the listener's one open connection.
#include <cstring>

#include "host/api/memory_map.hpp"
#include "host/api/words.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"
#include "host/platform/tls_engine.hpp"

namespace vh::host {
namespace {

constexpr size_t kReceiveBufferBytes = 20'480;
constexpr size_t kPlaintextBufferBytes = 17'408;
constexpr size_t kMaxRecordPlaintext = 16'384;
// One outgoing record: its data and the header, padding and tag around it.
constexpr size_t kSendBufferBytes = kMaxRecordPlaintext + 2'048;
constexpr size_t kMaxBaseNameLength = 100;

// kEnded: the peer closed, the time ran out or the receive failed.
enum class Receive { kGot, kEnded, kFailed };

struct TlsState {
  bool ready = false;
  bool handshake_done = false;
  platform::TlsSession* session = nullptr;  // the security context of the open connection
  int64_t socket = kNoConnection;
  uint8_t receive[kReceiveBufferBytes];
  uint8_t plaintext[kPlaintextBufferBytes];
  size_t pending = 0;  // plaintext bytes not yet delivered
  size_t next = 0;     // offset of the next one
  uint8_t send[kSendBufferBytes];
};
TlsState g_tls;

void store_tls_state_word(uint64_t value) {
  uint8_t* base = memory_base();
  if (base == nullptr) return;
  store_le64(base + memory_map::kTlsStateWord, value);
}

// One receive into the receive buffer, handed on to the session. It waits only
// until the connection's deadline: a client that trickles its bytes is ended
// there, however often it sends one.
Receive receive_some() {
  const int wait_ms = connection_receive_wait_ms();
  if (wait_ms <= 0 || platform::socket_wait_readable(g_tls.socket, wait_ms) != 1)
    return Receive::kEnded;
  int64_t n = platform::socket_recv(g_tls.socket, g_tls.receive, kReceiveBufferBytes);
  // A time-out, an error and an orderly close all arrive here as 0.
  if (n <= 0) return Receive::kEnded;
  const bool fed = platform::tls_session_feed(g_tls.session, g_tls.receive, static_cast<size_t>(n));
  // The session holds what it took; the host keeps no copy of the records.
  platform::wipe(g_tls.receive, static_cast<size_t>(n));
  return fed ? Receive::kGot : Receive::kFailed;
}

// Sends whole every byte the session has queued; false when a send failed.
bool send_output() {
  for (;;) {
    size_t n = platform::tls_session_take_output(g_tls.session, g_tls.send, kSendBufferBytes);
    if (n == 0) return true;
    const bool sent = platform::socket_send(g_tls.socket, g_tls.send, n) == static_cast<int64_t>(n);
    platform::wipe(g_tls.send, n);
    if (!sent) return false;
  }
}

bool handshake() {
  g_tls.session = platform::tls_session_new();
  if (g_tls.session == nullptr) return false;
  for (;;) {
    platform::TlsStep step = platform::tls_session_handshake(g_tls.session);
    // Output comes before the verdict: a failing handshake may still owe the peer an alert.
    bool sent = send_output();
    if (step == platform::TlsStep::kDone) {
      if (!sent) return false;
      g_tls.handshake_done = true;
      return true;
    }
    if (step != platform::TlsStep::kNeedsInput || !sent) return false;
    if (receive_some() != Receive::kGot) return false;
  }
}

// The open connection with a completed handshake, or false. A client whose
// handshake fails is dropped; the call that needed it does not wait for the
// next one, so the caller's loop keeps its pace.
bool get_connection() {
  int64_t c = connection_accept();
  if (c == kNoConnection) return false;
  if (g_tls.handshake_done && g_tls.socket == c) return true;
  tls_connection_reset();
  g_tls.socket = c;
  if (handshake()) return true;
  tls_close();
  return false;
}

}  // namespace

void tls_start() {
  const char* base = platform::program_base_name();
  size_t length = std::strlen(base);
  g_tls.ready = length >= 1 && length <= kMaxBaseNameLength && platform::tls_credentials_setup(base);
  store_tls_state_word(g_tls.ready ? memory_map::kTlsStateReady : memory_map::kTlsStateFailed);
}

bool tls_ready() { return g_tls.ready; }

int64_t tls_read(uint8_t* buffer, uint64_t n) {
  if (!g_tls.ready) return -1;
  if (!get_connection()) return -1;
  while (g_tls.pending == 0) {
    size_t count = 0;
    platform::TlsStep step =
        platform::tls_session_read(g_tls.session, g_tls.plaintext, kPlaintextBufferBytes, &count);
    // A read may owe the peer bytes (a ticket, a key update, an alert); a
    // failed send shows at the next receive.
    send_output();
    switch (step) {
      case platform::TlsStep::kDone:
        g_tls.pending = count;
        g_tls.next = 0;
        break;
      case platform::TlsStep::kNeedsInput:
        switch (receive_some()) {
          case Receive::kGot:
            break;
          case Receive::kEnded:
            return 0;
          case Receive::kFailed:
            return -1;
        }
        break;
      case platform::TlsStep::kClosed:
        return 0;
      case platform::TlsStep::kFailed:
        return -1;
    }
  }
  size_t give = g_tls.pending < n ? g_tls.pending : static_cast<size_t>(n);
  std::memcpy(buffer, g_tls.plaintext + g_tls.next, give);
  // A request can carry a password: what was delivered leaves the host's buffer at once.
  platform::wipe(g_tls.plaintext + g_tls.next, give);
  g_tls.next += give;
  g_tls.pending -= give;
  return static_cast<int64_t>(give);
}

int64_t tls_write(const uint8_t* bytes, uint64_t n) {
  if (!g_tls.ready) return -1;
  if (!get_connection()) return -1;
  uint64_t done = 0;
  while (done < n) {
    size_t chunk = n - done < kMaxRecordPlaintext ? static_cast<size_t>(n - done) : kMaxRecordPlaintext;
    if (!platform::tls_session_write(g_tls.session, bytes + done, chunk)) return -1;
    if (!send_output()) return -1;
    done += chunk;
  }
  return static_cast<int64_t>(n);
}

int64_t tls_close() {
  if (g_tls.handshake_done) {
    platform::tls_session_shutdown(g_tls.session);
    send_output();  // errors of the close_notify are ignored
  }
  tls_connection_reset();
  connection_end();
  return 0;
}

void tls_connection_reset() {
  platform::tls_session_free(g_tls.session);
  g_tls.session = nullptr;
  g_tls.handshake_done = false;
  g_tls.socket = kNoConnection;
  g_tls.pending = 0;
  g_tls.next = 0;
  // What the connection sent and the application never read (bytes after
  // the request's end) goes with it, as do the records in and out.
  platform::wipe(g_tls.plaintext, kPlaintextBufferBytes);
  platform::wipe(g_tls.receive, kReceiveBufferBytes);
  platform::wipe(g_tls.send, kSendBufferBytes);
}

}  // namespace vh::host
