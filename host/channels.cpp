// The channel table: the common argument rule, then each channel's operation.
#include <cstring>

#include "host/api/crypto_records.hpp"
#include "host/api/words.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"
#include "host/stores.hpp"

namespace vh::host {
namespace {

constexpr uint64_t kMaxLength = 0x7FFF'FFFF;
constexpr size_t kEnvUnits = 256;  // the host's buffer for one variable, in UTF-16 units

constexpr const char* kLogKeyVariable = "VARNHOLT_LOG_KEY";
constexpr const char* kDbKeyVariable = "VARNHOLT_DB_KEY";

struct HostState {
  uint8_t* memory = nullptr;
  uint64_t size = 0;
  // Channel 7: 0 no request, n pending, -1 reply delivered.
  int64_t random_request = 0;
};
HostState g_state;

constexpr HostCallTable kCallTable{&host_write, &host_read};

// Channels 11 and 14: the variable's UTF-16 units, one byte each, ASCII only.
int64_t read_environment_key(const char* name, uint8_t* out, uint64_t capacity) {
  uint16_t units[kEnvUnits];
  size_t n = platform::env_get_units(name, units, kEnvUnits);
  int64_t answer = static_cast<int64_t>(n);
  if (n == 0 || n >= kEnvUnits || n > capacity) {
    answer = -1;
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (units[i] > 0x7F) {  // the bytes copied before it stay in the range
        answer = -1;
        break;
      }
      out[i] = static_cast<uint8_t>(units[i]);
    }
  }
  // The host's copy of a key does not outlive the call.
  volatile uint16_t* wipe = units;
  for (size_t i = 0; i < kEnvUnits; ++i) wipe[i] = 0;
  return answer;
}

int64_t random_request_write(const uint8_t* bytes, uint64_t length) {
  if (length == kRandomRequestBytes && load_le64(bytes) == 0) {
    uint64_t n = load_le64(bytes + 8);
    if (n >= 1 && n <= kRandomBytesMax) {
      g_state.random_request = static_cast<int64_t>(n);
      return static_cast<int64_t>(kRandomRequestBytes);
    }
  }
  g_state.random_request = 0;
  return -1;
}

int64_t random_request_read(uint8_t* buffer, uint64_t capacity) {
  int64_t pending = g_state.random_request;
  if (pending == 0) return -1;
  if (pending < 0) return 0;
  uint64_t n = static_cast<uint64_t>(pending);
  uint64_t reply_length = kRandomReplyHeadBytes + round_up8(n);
  if (capacity < reply_length) return -1;
  uint8_t fresh[kRandomBytesMax];
  if (!platform::random_fill(fresh, n)) return -1;
  store_le64(buffer, 0);
  store_le64(buffer + 8, n);
  std::memcpy(buffer + kRandomReplyHeadBytes, fresh, n);
  std::memset(buffer + kRandomReplyHeadBytes + n, 0, reply_length - kRandomReplyHeadBytes - n);
  std::memset(fresh, 0, n);
  g_state.random_request = -1;
  return static_cast<int64_t>(reply_length);
}

// Channels 0 to 1 skip the common rule, but the range must still lie in memory.
bool console_range_ok(const uint8_t* p, uint64_t length32) {
  return range_in_memory(p, length32);
}

bool common_rule_ok(const uint8_t* p, uint64_t length) {
  return p != nullptr && length <= kMaxLength && range_in_memory(p, length);
}

}  // namespace

void attach_memory(uint8_t* base, uint64_t size) {
  g_state = HostState{};
  g_state.memory = base;
  g_state.size = size;
  network_reset();
  stores_reset();
}

uint8_t* memory_base() { return g_state.memory; }

bool range_in_memory(const uint8_t* p, uint64_t length) {
  if (g_state.memory == nullptr || p == nullptr) return false;
  uintptr_t base = reinterpret_cast<uintptr_t>(g_state.memory);
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at < base) return false;
  uint64_t offset = at - base;
  return offset <= g_state.size && length <= g_state.size - offset;
}

const HostCallTable* call_table() { return &kCallTable; }

int64_t host_write(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t /*offset*/) {
  if (channel == kChannelConsoleOut || channel == kChannelConsoleIn) {
    uint32_t n = static_cast<uint32_t>(length);
    if (!console_range_ok(bytes, n)) return -1;
    return platform::console_write(static_cast<int>(channel), bytes, n);
  }
  if (!common_rule_ok(bytes, length)) return -1;
  switch (channel) {
    case kChannelNetwork:
      return network_write(bytes, length);
    case kChannelNetworkDeadline:
      return network_deadline_write(bytes, length);
    case kChannelRandomRequest:
      return random_request_write(bytes, length);
    case kChannelStack:
      return stack_write(length);
    case kChannelDatabaseRead:
    case kChannelDatabaseWrite:
      return db::database_write(channel, bytes, length);
    case kChannelOwnFolder:
    case kChannelUploads:
    case kChannelRelayOutbox:
    case kChannelStatic:
    case kChannelLogs:
      return store_write(channel, bytes, length);
    default:
      return -1;
  }
}

int64_t host_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t /*offset*/) {
  if (channel == kChannelConsoleOut || channel == kChannelConsoleIn) {
    uint32_t n = static_cast<uint32_t>(capacity);
    if (!console_range_ok(buffer, n)) return -1;
    return platform::console_read(static_cast<int>(channel), buffer, n);
  }
  if (!common_rule_ok(buffer, capacity)) return -1;
  switch (channel) {
    case kChannelNetwork:
      return network_read(buffer, capacity);
    case kChannelNetworkDeadline:
      return network_deadline_read(buffer, capacity);
    case kChannelClock:
      if (capacity < 8) return -1;
      store_le64(buffer, platform::clock_ticks());
      return 8;
    case kChannelRandomRequest:
      return random_request_read(buffer, capacity);
    case kChannelDatabaseRead:
    case kChannelDatabaseWrite:
      return db::database_read(channel, buffer, capacity);
    case kChannelOwnFolder:
    case kChannelUploads:
    case kChannelRelayOutbox:
    case kChannelStatic:
    case kChannelLogs:
      return store_read(channel, buffer, capacity);
    case kChannelLogKey:
      return read_environment_key(kLogKeyVariable, buffer, capacity);
    case kChannelRandomBytes:
      return platform::random_fill(buffer, capacity) ? static_cast<int64_t>(capacity) : -1;
    case kChannelDatabaseKey:
      return read_environment_key(kDbKeyVariable, buffer, capacity);
    default:
      return -1;
  }
}

}  // namespace vh::host
