// Typed views over the main loop's own records: its state words and the
// ResponseDescriptor that send_response reads. Both are signed little-endian
// words at fixed places of the work area.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "core/word_record.hpp"
#include "service/layout.hpp"

namespace vh {

enum class LoopWord : uint64_t {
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
  // intake: how far it wrote the receive buffer, and how far the buffer it
  // gathered a large request in (the manifest's current_request_buffer; 0
  // for none): what clear_received zero-fills once the request is answered
  kReceiveBufferReached = 12,
  kLargeRequestReached = 13,
  kCount
};
struct LoopState : WordRecord<LoopWord, service_layout::kWork.loop_state.size> {
  explicit LoopState(const Memory& m) : WordRecord(m, service_layout::kWork.loop_state.offset) {}
};

enum class ResponseWord : uint64_t {
  kStatus = 0,
  kContentKind = 1,
  kBodyAddress = 2,
  kBodyLength = 3,
  kAppBlockAddress = 4,
  kAppBlockLength = 5,
  kOwnBlockAddress = 6,
  kOwnBlockLength = 7,
  kCount
};
struct ResponseDescriptor : WordRecord<ResponseWord, service_layout::kWork.response_descriptor.size> {
  explicit ResponseDescriptor(const Memory& m)
      : WordRecord(m, service_layout::kWork.response_descriptor.offset) {}
};

}  // namespace vh
