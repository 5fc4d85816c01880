#include "service/trusted/crypto_service.hpp"

#include "core/wipe.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_encryption.hpp"
#include "service/trusted/crypto_window.hpp"
#include "service/trusted/crypto_worker.hpp"
#include "service/trusted/db_bridge.hpp"

namespace vh {
namespace {

using namespace service_layout;
constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t kReplyHead = kCryptoReplyHeadBytes;
constexpr uint64_t kRequestHead = kCryptoRequestHeadBytes;

static_assert(kCryptoRequestBytesMax <= kTrustedArea.crypto_request.size);
static_assert(kReplyHead + kRandomBytesMax <= kTrustedArea.crypto_response.size);

struct ServiceState {
  uint64_t request_length, response_length, state;
};
ServiceState state_words(uint64_t area) {
  uint64_t at = service_place(area, kTrustedArea.crypto_state);
  return {at, at + 8, at + 16};
}

// The window's request fields and the head of its output, which held the
// password, the stored hash or the new hash text.
void clear_window(const Memory& w) {
  w.fill(cw.operation, cw.kRequestFieldsWipeBytes, 0);
  w.fill(cw.output.offset, cw.kOutputHeadWipeBytes, 0);
}

// Writes the reply head {0, n} and zeroes the last word of the padded payload.
void reply_head(const Memory& m, uint64_t reply, uint64_t n) {
  m.store_u64(reply, 0);
  m.store_u64(reply + 8, n);
  if (n != 0) m.store_u64(reply + kReplyHead + round_up8(n) - 8, 0);
}

// Copies a password (operation 1 or 2) from the request into the window;
// false when its length word is out of range or the request too short.
bool take_password(const Memory& m, const Memory& w, uint64_t request, uint64_t length, uint64_t operation,
                   uint64_t* password_length) {
  int64_t l = m.load_i64(request + 8);
  if (l < 0 || static_cast<uint64_t>(l) > kMaxPasswordLength) return false;
  const uint64_t n = static_cast<uint64_t>(l);
  if (length < kRequestHead + round_up8(n)) return false;
  w.store_u64(cw.operation, operation);
  w.store_u64(cw.password_length, n);
  w.copy_in(cw.password.offset, m.bytes(request + kRequestHead, n), n);
  *password_length = n;
  return true;
}

int64_t run_random(const Memory& m, uint64_t request, uint64_t length, uint64_t reply, uint64_t random_channel) {
  int64_t n = m.load_i64(request + 8);
  if (n < 1 || static_cast<uint64_t>(n) > kRandomBytesMax || length != kRandomRequestBytes) return -1;
  const uint64_t count = static_cast<uint64_t>(n);
  reply_head(m, reply, count);
  int64_t got = m.host_read(random_channel, reply + kReplyHead, count);
  if (got < 0) raise_fault(FaultCode::kChannelFailed);
  if (static_cast<uint64_t>(got) != count) return -1;
  return static_cast<int64_t>(kReplyHead + round_up8(count));
}

int64_t run_password(const Memory& m, const Memory& w, uint64_t request, uint64_t length, uint64_t operation,
                     uint64_t reply, uint64_t random_channel, uint64_t key_channel) {
  // The password, the stored hash and the hash text leave the window on
  // every way out, a fault included.
  ZeroOnExit window_wipe(w, cw.operation, cw.kRequestFieldsWipeBytes);
  ZeroOnExit output_wipe(w, cw.output.offset, cw.kOutputHeadWipeBytes);
  uint64_t password_length = 0;
  if (!take_password(m, w, request, length, operation, &password_length)) return -1;
  const uint64_t after_password = kRequestHead + round_up8(password_length);
  if (operation == kCryptoHashPassword) {
    if (length != after_password) return -1;
    w.store_u64(cw.iterations, kPasswordHashIterations);
  } else {
    if (length < after_password + 8) return -1;
    int64_t h = m.load_i64(request + after_password);
    if (h < 1 || static_cast<uint64_t>(h) > kMaxStoredHashLength) return -1;
    const uint64_t stored_length = static_cast<uint64_t>(h);
    if (length != after_password + 8 + round_up8(stored_length)) return -1;
    w.store_u64(cw.stored_hash_length, stored_length);
    w.copy_in(cw.stored_hash.offset, m.bytes(request + after_password + 8, stored_length), stored_length);
  }
  init_crypto_texts(w);
  int64_t result = crypto_worker_dispatch(w, random_channel, key_channel);
  if (result < 0) return -1;
  if (operation == kCryptoCheckPassword) {
    reply_head(m, reply, kCryptoCheckReplyBytes - kReplyHead);
    m.store_u64(reply + kReplyHead, w.load_u64(cw.match));
    m.store_u64(reply + kReplyHead + 8, w.load_u64(cw.needs_rehash));
    return static_cast<int64_t>(kCryptoCheckReplyBytes);
  }
  const uint64_t text_length = static_cast<uint64_t>(result);
  if (text_length > cw.kOutputHeadWipeBytes) return -1;
  reply_head(m, reply, text_length);
  m.copy_in(reply + kReplyHead, w.bytes(cw.output.offset, text_length), text_length);
  return static_cast<int64_t>(kReplyHead + round_up8(text_length));
}

}  // namespace

int64_t crypto_run_request(const Memory& m, uint64_t area, uint64_t random_channel, uint64_t key_channel) {
  const uint64_t request = service_place(area, kTrustedArea.crypto_request);
  const uint64_t reply = service_place(area, kTrustedArea.crypto_response);
  const uint64_t length = m.load_u64(state_words(area).request_length);
  if (length < kRequestHead || length > kCryptoRequestBytesMax) return -1;
  const Memory w = crypto_window(m, area);
  int64_t result;
  switch (m.load_u64(request)) {
    case kCryptoRandomBytes:
      result = run_random(m, request, length, reply, random_channel);
      break;
    case kCryptoHashPassword:
    case kCryptoCheckPassword:
      result = run_password(m, w, request, length, m.load_u64(request), reply, random_channel, key_channel);
      break;
    default:
      result = -1;
  }
  if (result < 0) m.fill(reply, kTrustedArea.crypto_response.size, 0);
  return result;
}

int64_t crypto_request_append(const Memory& m, uint64_t source, int64_t count, uint64_t area) {
  const ServiceState s = state_words(area);
  if (m.load_u64(s.state) != kCryptoCollecting) {
    m.store_u64(s.request_length, 0);
    m.store_u64(s.response_length, 0);
    m.store_u64(s.state, kCryptoCollecting);
  }
  const uint64_t pending = m.load_u64(s.request_length);
  if (count < 0 || pending > kCryptoRequestBytesMax ||
      static_cast<uint64_t>(count) > kCryptoRequestBytesMax - pending)
    return -1;
  const uint64_t n = static_cast<uint64_t>(count);
  m.move(service_place(area, kTrustedArea.crypto_request) + pending, source, n);
  m.store_u64(s.request_length, pending + n);
  return count;
}

int64_t crypto_response_take(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t area) {
  const ServiceState s = state_words(area);
  const uint64_t reply = service_place(area, kTrustedArea.crypto_response);
  uint64_t state = m.load_u64(s.state);
  if (state == kCryptoReplyDelivered) return 0;
  if (state == kCryptoCollecting) {
    if (m.load_u64(s.request_length) == 0) return -1;
    int64_t result;
    {
      // The request held a password; it goes whatever the outcome.
      ZeroOnExit request_wipe(m, service_place(area, kTrustedArea.crypto_request), kTrustedArea.crypto_request.size);
      ZeroOnFault reply_wipe(m, reply, kTrustedArea.crypto_response.size);
      result = crypto_run_request(m, area, kChannelRandomBytes, kChannelDatabaseKey);
    }
    if (result < 0) {
      m.store_u64(s.request_length, 0);
      return -1;
    }
    m.store_u64(s.response_length, static_cast<uint64_t>(result));
    m.store_u64(s.state, kCryptoReplyWaiting);
    state = kCryptoReplyWaiting;
  }
  if (state != kCryptoReplyWaiting) return -1;
  const uint64_t length = m.load_u64(s.response_length);
  if (capacity < length || length > kTrustedArea.crypto_response.size) return -1;
  m.move(dest, reply, length);
  m.fill(reply, kTrustedArea.crypto_response.size, 0);
  m.store_u64(s.state, kCryptoReplyDelivered);
  return static_cast<int64_t>(length);
}

int64_t crypto_request_or_abort(const Memory& m, uint64_t source, int64_t count, uint64_t area) {
  int64_t r = crypto_request_append(m, source, count, area);
  if (r < 0) abort_trap(m);
  return r;
}

int64_t crypto_response_or_abort(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t area) {
  int64_t r = crypto_response_take(m, dest, capacity, area);
  if (r < 0) abort_trap(m);
  return r;
}

void crypto_service_reset(const Memory& m, uint64_t area) {
  const ServiceState s = state_words(area);
  m.store_u64(s.request_length, 0);
  m.store_u64(s.response_length, 0);
  m.store_u64(s.state, kCryptoCollecting);
  m.fill(service_place(area, kTrustedArea.crypto_request), kTrustedArea.crypto_request.size, 0);
  m.fill(service_place(area, kTrustedArea.crypto_response), kTrustedArea.crypto_response.size, 0);
  clear_window(crypto_window(m, area));
}

uint64_t write_password_request(const Memory& m, uint64_t at, uint64_t capacity, uint64_t operation,
                                uint64_t password, uint64_t password_length, uint64_t stored,
                                uint64_t stored_length) {
  const bool check = operation == kCryptoCheckPassword;
  // Lengths are limited before they are summed, so the sum cannot wrap.
  if (password_length > capacity || (check && stored_length > capacity)) raise_fault(FaultCode::kBounds);
  const uint64_t after_password = kRequestHead + round_up8(password_length);
  const uint64_t total = after_password + (check ? 8 + round_up8(stored_length) : 0);
  if (total > capacity) raise_fault(FaultCode::kBounds);
  m.bytes(at, total);
  m.store_u64(at, operation);
  m.store_u64(at + 8, password_length);
  m.move(at + kRequestHead, password, password_length);
  m.fill(at + kRequestHead + password_length, after_password - kRequestHead - password_length, 0);
  if (check) {
    m.store_u64(at + after_password, stored_length);
    m.move(at + after_password + 8, stored, stored_length);
    m.fill(at + after_password + 8 + stored_length, total - after_password - 8 - stored_length, 0);
  }
  return total;
}

}  // namespace vh
