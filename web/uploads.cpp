#include "web/uploads.hpp"

#include "service/contract/service_calls.hpp"
#include "service/contract/store_request.hpp"
#include "web/request_state.hpp"

namespace vh::web {
namespace {

using web_layout::kApplication;

constexpr Region kTransfer = kApplication.upload_transfer;
constexpr Region kSmallRequest = kApplication.upload_request;
constexpr Region kSmallReply = kApplication.upload_reply;
constexpr uint64_t kDataLengthWord = 8;

// The request [at, at + length) sent in one write, and its reply read into
// `reply` in one read. The store's refusal of either is a reply of -1 bytes.
StoreReply exchange(const Memory& m, uint64_t at, uint64_t length, Region reply) {
  if (uploads_write(m, at, length) < 0) return StoreReply(m, reply.offset, -1);
  return StoreReply(m, reply.offset, uploads_read(m, reply.offset, reply.size));
}

// Notes that the transfer area now holds a file's bytes up to n bytes in,
// for the next request to clear.
void note_transfer_used(const Memory& m, uint64_t n) {
  const RequestState s(m);
  if (n > s.word(StateWord::kUploadTransferUsed)) s.set_word(StateWord::kUploadTransferUsed, n);
}

// True when n bytes zero-filled to a multiple of 8 fit in room bytes.
bool fits_padded(uint64_t n, uint64_t room) { return n <= room && round_up8(n) <= room; }

// A read or delete request {op, name length, name} in the small request area.
uint64_t name_request(const Memory& m, uint64_t op, Bytes name) {
  if (!fits_padded(name.length, kSmallRequest.size - kStoreRequestHeadBytes)) raise_fault(FaultCode::kBounds);
  return store_request_write(m, kSmallRequest.offset, op, name.address, name.length) - kSmallRequest.offset;
}

}  // namespace

UploadAnswer upload_store_write(const Memory& m, Bytes name, Bytes data) {
  // The name and the data length word beside the largest file, zero fill included.
  const uint64_t room = kTransfer.size - kUploadFileBytesMax - kStoreRequestHeadBytes - kDataLengthWord;
  if (data.length > kUploadFileBytesMax || !fits_padded(name.length, room)) raise_fault(FaultCode::kBounds);
  const uint64_t length_at = store_request_write(m, kTransfer.offset, kStoreOpWrite, name.address, name.length);
  const uint64_t data_at = length_at + kDataLengthWord;
  note_transfer_used(m, data_at + round_up8(data.length) - kTransfer.offset);
  m.store_u64(length_at, data.length);
  m.move(data_at, data.address, data.length);
  m.fill(data_at + data.length, round_up8(data.length) - data.length, 0);
  const uint64_t end = data_at + round_up8(data.length);
  return write_answer(exchange(m, kTransfer.offset, end - kTransfer.offset, kSmallReply));
}

UploadRead upload_store_read(const Memory& m, Bytes name) {
  const uint64_t length = name_request(m, kStoreOpRead, name);
  // The store may write any part of the area before it answers: until it
  // has told how much, all of it counts as used.
  const RequestState s(m);
  const uint64_t used_before = s.word(StateWord::kUploadTransferUsed);
  s.set_word(StateWord::kUploadTransferUsed, kTransfer.size);
  const StoreReply r = exchange(m, kSmallRequest.offset, length, kTransfer);
  s.set_word(StateWord::kUploadTransferUsed, used_before);
  note_transfer_used(m, r.received() < 0 ? kTransfer.size : static_cast<uint64_t>(r.received()));
  const UploadAnswer answer = lookup_answer(r);
  if (answer != UploadAnswer::kDone) return {answer, 0};
  if (r.payload_length() > r.received_payload()) raise_fault(FaultCode::kChannelFailed);
  return {answer, r.payload_length()};
}

Bytes upload_store_file(uint64_t length) {
  if (length > kTransfer.size - kStoreReplyHeadBytes) raise_fault(FaultCode::kBounds);
  return {kTransfer.offset + kStoreReplyHeadBytes, length};
}

void uploads_clear_previous(const Memory& m) {
  const RequestState s(m);
  const uint64_t used = s.word(StateWord::kUploadTransferUsed);
  s.set_word(StateWord::kUploadTransferUsed, 0);
  if (used > kTransfer.size) raise_fault(FaultCode::kBounds);
  m.fill(kTransfer.offset, used, 0);
}

UploadAnswer upload_store_delete(const Memory& m, Bytes name) {
  const uint64_t length = name_request(m, kStoreOpDelete, name);
  return lookup_answer(exchange(m, kSmallRequest.offset, length, kSmallReply));
}

}  // namespace vh::web
