#include "service/trusted/db_key.hpp"

#include <string_view>

#include "core/base64.hpp"
#include "core/hex.hpp"
#include "core/wipe.hpp"
#include "host/api/exit_codes.hpp"
#include "host/api/memory_map.hpp"
#include "service/layout.hpp"
#include "service/text.hpp"
#include "service/trusted/crypto_window.hpp"

namespace vh {
namespace {

using namespace service_layout;

constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t kHexKeyLength = 2 * kDbKeySize;

constexpr std::string_view kKeyRefusal =
    "This program's database key, the environment variable VARNHOLT_DB_KEY, is not set or is "
    "not 64 hex digits or base64 of 32 bytes, so it did not start.\r\n";
static_assert(kKeyRefusal.size() == 151);
static_assert(kKeyRefusal.size() <= cw.output.size);

}  // namespace

uint8_t is_key_space(uint8_t byte) { return (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 32) ? 1 : 0; }

int64_t load_db_key(const Memory& w, uint64_t key_channel) {
  // The key text never outlives this call, and a fault leaves no key behind.
  ZeroOnExit text_wipe(w, cw.key_text.offset, cw.key_text.size);
  ZeroOnFault key_wipe(w, cw.key.offset, cw.key.size);
  int64_t got = w.host_read(key_channel, cw.key_text.offset, cw.key_text.size);
  if (got <= 0 || static_cast<uint64_t>(got) > cw.key_text.size) return kDbKeyMissing;
  const uint8_t* text = w.bytes(cw.key_text.offset, static_cast<uint64_t>(got));
  uint64_t start = 0, end = static_cast<uint64_t>(got);
  while (start < end && is_key_space(text[start])) ++start;
  while (end > start && is_key_space(text[end - 1])) --end;
  if (start == end) return kDbKeyBlank;
  const uint64_t at = cw.key_text.offset + start, length = end - start;
  if (length == kHexKeyLength && hex_is_valid(w, at, static_cast<int64_t>(length))) {
    hex_decode(w, at, static_cast<int64_t>(length), cw.key.offset, kDbKeySize, cw.status_byte);
    if (w.load_u8(cw.status_byte) == 1) return static_cast<int64_t>(kDbKeySize);
  }
  uint64_t n = base64_decode(w, at, length, cw.key.offset, kDbKeySize, cw.status_byte);
  if (w.load_u8(cw.status_byte) == 1 && n == kDbKeySize) return static_cast<int64_t>(kDbKeySize);
  w.fill(cw.key.offset, cw.key.size, 0);
  return kDbKeyMalformed;
}

int64_t check_database_key(const Memory& m, uint64_t console_channel) {
  const Memory w = crypto_window(m, kRegions.service_area.offset);
  int64_t loaded;
  {
    ZeroOnExit key_wipe(w, cw.key.offset, cw.key.size);
    loaded = load_db_key(w, kChannelDatabaseKey);
  }
  w.store_u8(cw.status_byte, 0);
  if (loaded >= 0) return 0;
  ZeroOnExit message_wipe(w, cw.output.offset, kKeyRefusal.size());
  w.copy_in(cw.output.offset, kKeyRefusal.data(), kKeyRefusal.size());
  // The refusal stands whether or not the console took its sentence.
  console_write_span(w, console_channel, cw.output.offset, kKeyRefusal.size());
  return kExitDatabaseKeyMissing;
}

}  // namespace vh
