// Typed views over the service host's fixed records: its own state words, the
// RequestExchange handed to the application and the ResponseDescriptor that
// send_response reads. All are signed little-endian words at fixed places.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/memory_map.hpp"

namespace vh {

template <typename WordEnum>
class WordRecord {
 public:
  WordRecord(const Memory& m, uint64_t at) : m_(m), at_(at) {}
  int64_t get(WordEnum w) const { return m_.load_i64(at_ + 8 * static_cast<uint64_t>(w)); }
  void set(WordEnum w, int64_t v) const { m_.store_i64(at_ + 8 * static_cast<uint64_t>(w), v); }
  uint64_t address(WordEnum w) const { return at_ + 8 * static_cast<uint64_t>(w); }

 private:
  const Memory& m_;
  uint64_t at_;
};

enum class HostStateWord : uint64_t {
  kConnectionCount = 0,
  kProxyWarningPrinted = 1,
  kPostureLinePrinted = 2,
  kDrainFlag = 3,
  kRequestLength = 4,      // intake: the total request length
  kRefusalTextLength = 5,  // intake: the refusal text's length in the message area
  kClockWord = 6,          // one clock reading
  kProbeWord = 7,          // the database open probe's answer
  kFlagByte = 8,           // found and ok flags of inner searches
  kHeadRequest = 9,        // intake: 1 when the request's method is HEAD
  kConsoleLost = 10,       // 1 once a start-up line could not be written
  kDeadlineWord = 11,      // a receive deadline on its way to or from the host
};
struct HostState : WordRecord<HostStateWord> {
  explicit HostState(const Memory& m) : WordRecord(m, memory_map::kServiceHostState.offset) {}
};

enum class ExchangeWord : uint64_t {
  kRequestAddress = 0,
  kRequestLength = 1,
  kSpanStart = 2,
  kSpanLength = 3,
  kBodyLength = 4,
  kStatus = 5,
  kUsableEnd = 6,
  kReserve = 7,
  kContentKind = 8,
  kHeaderLinesAddress = 9,
  kHeaderLinesLength = 10,
};
struct RequestExchange : WordRecord<ExchangeWord> {
  explicit RequestExchange(const Memory& m)
      : WordRecord(m, memory_map::kRequestExchange.offset) {}
};

enum class ResponseWord : uint64_t {
  kStatus = 0,
  kContentKind = 1,
  kBodyAddress = 2,
  kBodyLength = 3,
  kAppBlockAddress = 4,
  kAppBlockLength = 5,
  kHostBlockAddress = 6,
  kHostBlockLength = 7,
};
struct ResponseDescriptor : WordRecord<ResponseWord> {
  explicit ResponseDescriptor(const Memory& m)
      : WordRecord(m, memory_map::kResponseDescriptor.offset) {}
};

// ContentKind values of the exchange.
inline constexpr int64_t kContentKindHtml = 0;
inline constexpr int64_t kContentKindJson = 1;
inline constexpr int64_t kContentKindText = 2;

}  // namespace vh
