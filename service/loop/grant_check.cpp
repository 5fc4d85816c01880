#include "service/loop/grant_check.hpp"

#include <string_view>

#include "core/heap.hpp"
#include "core/json.hpp"
#include "core/sha256.hpp"
#include "service/layout.hpp"
#include "service/contract/store_request.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr std::string_view kPassed =
    "The grant file matches the one this program was built with; its entries are handed on.\n";
constexpr std::string_view kGrantPrefix = "grant: ";
constexpr std::string_view kMissing =
    "The app is refusing to start: the grant file was not found beside this program. "
    "Nothing was opened.\n";
constexpr std::string_view kAltered =
    "The app is refusing to start: the grant file is not the one this program was built with "
    "(its SHA-256 differs). Nothing was opened.\n";
constexpr std::string_view kMalformed =
    "The app is refusing to start: the grant file is not a JSON object with a \"grants\" list "
    "of text. Nothing was opened.\n";
constexpr std::string_view kGrantsKey = "grants";

// Writes a text of the program to the console through the message area.
void console_text(const Memory& m, uint64_t console, std::string_view text) {
  AreaText message(m, kWork.message);
  startup_console_write(m, console, message.start(), message.text(text).length());
}

int64_t refuse(const Memory& m, uint64_t console, std::string_view text, int64_t code) {
  console_text(m, console, text);
  return code;
}

// Compares every byte, whatever the first difference, so the time taken says
// nothing about where the digests part.
bool digests_equal(const Memory& m, uint64_t a, uint64_t b) {
  const uint8_t* x = m.bytes(a, kSha256DigestSize);
  const uint8_t* y = m.bytes(b, kSha256DigestSize);
  uint8_t difference = 0;
  for (uint64_t i = 0; i < kSha256DigestSize; ++i) difference |= x[i] ^ y[i];
  return difference == 0;
}

// The "grants" list of the document, copied into the grant list; false when
// the document is not of that shape or the list does not fit.
bool collect_grants(const Memory& m, uint64_t payload, uint64_t length) {
  const uint64_t heap = kGrantScratch.heap_descriptor.offset, status = kGrantScratch.status.offset;
  heap_init(m, heap, kGrantScratch.heap.offset, kGrantScratch.heap.size, status);
  const uint64_t root =
      json_parse_document(m, heap, kGrantScratch.json_parser.offset, payload, length, status);
  if (m.load_u8(status) != 1 || json_kind(m, root) != JsonKind::kObject) return false;
  m.copy_in(kGrantScratch.key_text.offset, kGrantsKey.data(), kGrantsKey.size());
  const uint64_t list = json_object_get(m, root, kGrantScratch.key_text.offset, kGrantsKey.size(), status);
  if (m.load_u8(status) != 1 || json_kind(m, list) != JsonKind::kArray) return false;

  uint64_t used = 8, count = 0;  // the count word comes first
  for (uint64_t node = JsonValueView(m, list).data(); node != 0;
       node = JsonValueView(m, node).next()) {
    JsonValueView element(m, node);
    if (element.kind() != JsonKind::kString) return false;
    const uint64_t n = element.length();
    // The entry's length word and its bytes' fill to 8 always fit in 16 more.
    if (used + n + 16 > kWork.grant_list.size) return false;
    m.store_u64(kWork.grant_list.offset + used, n);
    m.move(kWork.grant_list.offset + used + 8, element.data(), n);
    used += 8 + round_up8(n);
    ++count;
  }
  m.store_u64(kWork.grant_list.offset, count);
  return true;
}

// One request on the store for the file of the name record: the reply's
// length, or -1 when the store refused the reply. A refused request is a fault.
int64_t store_call(const Memory& m, uint64_t store_channel, uint64_t op, uint64_t name_record,
                   uint64_t reply, uint64_t capacity) {
  const uint64_t request = kGrantScratch.store_request.offset;
  const uint64_t end =
      store_request_write(m, request, op, name_record + 8, m.load_u64(name_record));
  if (m.host_write(store_channel, request, end - request) < 0)
    raise_fault(FaultCode::kChannelFailed);
  return m.host_read(store_channel, reply, capacity);
}

// Whether the store says the grant file is there and larger than a reply of
// capacity bytes could carry. A failed call is a fault.
bool grant_file_exceeds(const Memory& m, uint64_t store_channel, uint64_t capacity) {
  const uint64_t reply_at = kGrantScratch.reply.offset;
  const StoreReply reply(m, reply_at,
                         store_call(m, store_channel, kStoreOpStat,
                                    kConstants.grant_name_record.offset, reply_at, capacity));
  if (reply.received() < 0) raise_fault(FaultCode::kChannelFailed);
  if (reply.received() < static_cast<int64_t>(kStoreStatReplyBytes) ||
      reply.status() != kStoreStatusOk)
    return false;
  const uint64_t size = reply.payload_word(0);
  return size > capacity - kStoreReplyHeadBytes ||
         round_up8(size) > capacity - kStoreReplyHeadBytes;
}

}  // namespace

int64_t check_grants_at_startup(const Memory& m, uint64_t console_channel,
                                uint64_t own_folder_channel) {
  const uint64_t reply_at = kGrantScratch.reply.offset;
  const StoreReply reply(m, reply_at,
                         store_try_read_whole_file(m, own_folder_channel,
                                                   kConstants.grant_name_record.offset, reply_at,
                                                   kGrantScratch.reply.size));
  // The file the program was built with fits the reply buffer, so one that
  // does not is another file.
  if (reply.received() < 0) {
    if (!grant_file_exceeds(m, own_folder_channel, kGrantScratch.reply.size))
      raise_fault(FaultCode::kChannelFailed);
    return refuse(m, console_channel, kAltered, kExitGrantFileAltered);
  }
  if (!reply.has_head() || reply.status() != kStoreStatusOk)
    return refuse(m, console_channel, kMissing, kExitGrantFileMissing);
  const uint64_t payload = reply.payload();
  const uint64_t length = reply.payload_length();
  // A reply whose length word runs past what was received is not the store's.
  if (length > reply.received_payload()) raise_fault(FaultCode::kChannelFailed);

  sha256_digest(m, payload, length, kGrantScratch.computed_digest.offset, kGrantScratch.sha_work.offset);
  if (!digests_equal(m, kGrantScratch.computed_digest.offset, kConstants.grant_digest.offset))
    return refuse(m, console_channel, kAltered, kExitGrantFileAltered);

  if (!collect_grants(m, payload, length))
    return refuse(m, console_channel, kMalformed, kExitGrantFileMalformed);

  console_text(m, console_channel, kPassed);
  const uint64_t count = m.load_u64(kWork.grant_list.offset);
  uint64_t at = kWork.grant_list.offset + 8;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t n = m.load_u64(at);
    console_text(m, console_channel, kGrantPrefix);
    startup_console_write(m, console_channel, at + 8, n);
    console_text(m, console_channel, "\n");
    at += 8 + round_up8(n);
  }
  return 0;
}

int64_t store_try_read_whole_file(const Memory& m, uint64_t store_channel, uint64_t name_record,
                                  uint64_t reply, uint64_t capacity) {
  if (m.load_u64(name_record) > kGrantStoreNameMax) return 0;
  return store_call(m, store_channel, kStoreOpRead, name_record, reply, capacity);
}

uint64_t store_read_whole_file(const Memory& m, uint64_t store_channel, uint64_t name_record,
                               uint64_t reply, uint64_t capacity) {
  const int64_t received =
      store_try_read_whole_file(m, store_channel, name_record, reply, capacity);
  if (received < 0) raise_fault(FaultCode::kChannelFailed);
  return static_cast<uint64_t>(received);
}

}  // namespace vh
