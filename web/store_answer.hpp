// What a file store answered the application's store clients (the uploads
// folder's and the relay outbox's), read from its StoreReply in one place: a
// refusal is an answer of its own, never folded into absence, and a status
// the operation cannot answer is a store that broke the channel's rules.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/memory.hpp"
#include "service/contract/store_request.hpp"

namespace vh::web {

// Done; no such file (a read, a stat or a delete); no room in the folder, in
// files or in bytes (a write); no room on the disk that holds it (a write);
// or refused: a folder that cannot be used (not a folder, one the program may
// not change, or one no longer at its path), a disk that fails, a name the
// store does not take.
enum class StoreAnswer { kDone, kAbsent, kFull, kDiskFull, kRefused };

// A status an operation may answer besides done, and what it means.
struct OtherStatus {
  uint64_t status;
  StoreAnswer answer;
};

// The reply as an answer: refused when the channel delivered none (its
// received count negative), done for status ok, or one of the others; a
// reply without its head, or with any other status, is a fault.
inline StoreAnswer store_answer_of(const StoreReply& r, std::initializer_list<OtherStatus> others) {
  if (r.received() < 0) return StoreAnswer::kRefused;
  if (!r.has_head()) raise_fault(FaultCode::kChannelFailed);
  if (r.status() == kStoreStatusOk) return StoreAnswer::kDone;
  for (const OtherStatus& other : others)
    if (r.status() == other.status) return other.answer;
  raise_fault(FaultCode::kChannelFailed);
}

// A read's, a stat's or a delete's reply: done, absent or refused.
inline StoreAnswer lookup_answer(const StoreReply& r) {
  return store_answer_of(r, {{kStoreStatusAbsent, StoreAnswer::kAbsent}});
}
// A write's reply: done, full, disk full or refused.
inline StoreAnswer write_answer(const StoreReply& r) {
  return store_answer_of(r, {{kStoreStatusFull, StoreAnswer::kFull}, {kStoreStatusDiskFull, StoreAnswer::kDiskFull}});
}

}  // namespace vh::web
