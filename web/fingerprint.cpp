/*
 * Makes and checks the hidden fingerprints of edit pages. stored_fingerprint runs a record's read
 * statement with its id, packs the first row's cells with length prefixes into the arena, and
 * hashes them to 64 hex characters. html_fingerprint_input writes that value into a form, and
 * compare_with_drawn recomputes it on save and compares it byte for byte with the field's value.
 * The two page routines write the refusal pages for a changed record (409) and an unreadable one
 * (500). Everything is built in the request's arena, and each read replaces the current query
 * result.
 */
#include "web/fingerprint.hpp"

#include "core/sha256.hpp"
#include "core/wipe.hpp"
#include "web/arena_text.hpp"
#include "web/layout.hpp"
#include "web/query.hpp"

namespace vh::web {
namespace {

using web_layout::kApplication;

constexpr uint64_t kLengthBytes = 8;

constexpr std::string_view kInputOpen = "<input type=hidden name=fingerprint value=";
constexpr std::string_view kChangedOpening = "Since this page was loaded, the ";
// True also of a page saved once and then again (Back, and save): its first
// save changed the record it drew.
constexpr std::string_view kChangedClosing =
    " was changed, in another tab or window or by an earlier save from this page, so nothing was saved. Open it "
    "again and make the change there.";
constexpr std::string_view kUnreadableOpening = "The ";
constexpr std::string_view kUnreadableClosing =
    " could not be read from the database, so it cannot be edited now and nothing was saved.";
constexpr std::string_view kButtonOpen = "<p><a class=button href=";
constexpr std::string_view kButtonLabel = ">Edit the ";
constexpr std::string_view kButtonClose = "</a></p>";

// The cells of the current result's first row, each as its length (8 bytes,
// little-endian) and its bytes, one after the other in the arena.
Bytes row_message(const Memory& m) {
  const uint64_t cols = result_cols(m);
  uint64_t length = 0;
  // The whole length is summed first so that one arena take holds the message: cells "ab" and ""
  // give 8+2+8+0 = 18 bytes. Only row 0 is used.
  for (uint64_t col = 0; col < cols; ++col) length += kLengthBytes + result_cell(m, 0, col).length;
  const uint64_t at = arena_take(m, length);
  uint64_t n = 0;
  for (uint64_t col = 0; col < cols; ++col) {
    const Bytes cell = result_cell(m, 0, col);
    m.store_u64(at + n, cell.length);
    m.move(at + n + kLengthBytes, cell.address, cell.length);
    n += kLengthBytes + cell.length;
  }
  return {at, n};
}

// SHA-256 of the bytes as lower-case hex, in the arena. The work area and the
// digest are the framework's own and cleared again at once.
Bytes sha256_hex(const Memory& m, Bytes message) {
  // Both areas are zeroed when the function returns, after the hex has been written.
  ZeroOnExit work(m, kApplication.sha256_work.offset, kApplication.sha256_work.size);
  ZeroOnExit digest(m, kApplication.sha256_digest.offset, kApplication.sha256_digest.size);
  sha256_digest(m, message.address, message.length, kApplication.sha256_digest.offset,
                kApplication.sha256_work.offset);
  const uint64_t hex = arena_take(m, kFingerprintHexBytes);
  digest_to_hex(m, kApplication.sha256_digest.offset, hex);
  return {hex, kFingerprintHexBytes};
}

bool same_bytes(const Memory& m, Bytes a, Bytes b) {
  // A field of another length (empty or shortened) never matches, whatever it holds.
  if (a.length != b.length) return false;
  const uint8_t* p = m.bytes(a.address, a.length);
  const uint8_t* q = m.bytes(b.address, b.length);
  for (uint64_t i = 0; i < a.length; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

}  // namespace

StoredFingerprint stored_fingerprint(const Memory& m, const ReadStatement& stored, int64_t id) {
  query_begin(m, stored.index, stored.parameters);
  query_bind_int(m, id);
  // Checked before the row count, so a failed read is never taken for a missing record.
  if (query_run(m, false) != 1) return {StoredState::kUnreadable, {}};
  if (result_rows(m) == 0) return {StoredState::kNoRecord, {}};
  return {StoredState::kRead, sha256_hex(m, row_message(m))};
}

void html_fingerprint_input(const Memory& m, Bytes hex) {
  html_append(m, kInputOpen);
  html_append_escaped(m, hex);
  html_append(m, ">");
}

DrawnState compare_with_drawn(const Memory& m, const ReadStatement& stored, int64_t id, Bytes drawn) {
  const StoredFingerprint now = stored_fingerprint(m, stored, id);
  switch (now.state) {
    case StoredState::kUnreadable: return DrawnState::kUnreadable;
    // No record has the id: the save goes on as for a form without the field.
    case StoredState::kNoRecord: return DrawnState::kNotCompared;
    case StoredState::kRead: break;
  }
  // Any field value other than the exact 64 hex characters counts as changed.
  return same_bytes(m, drawn, now.hex) ? DrawnState::kUnchanged : DrawnState::kChanged;
}

int64_t page_changed_since_drawn(const Memory& m, const ChangedWords& words, Bytes link) {
  // The capacity is the exact sum of the three pieces, so the sentence always fits whole.
  ArenaText sentence(m, kChangedOpening.size() + words.noun.size() + kChangedClosing.size());
  sentence.append(kChangedOpening).append(words.noun).append(kChangedClosing);
  page_begin(m, words.title, words.nav);
  html_message(m, sentence.bytes());
  html_append(m, kButtonOpen);
  html_append(m, link);
  html_append(m, kButtonLabel);
  html_append(m, words.noun);
  html_append(m, kButtonClose);
  // 409: the save wrote nothing.
  return page_end(m, kStatusConflict);
}

int64_t page_record_unreadable(const Memory& m, const ChangedWords& words) {
  ArenaText sentence(m, kUnreadableOpening.size() + words.noun.size() + kUnreadableClosing.size());
  sentence.append(kUnreadableOpening).append(words.noun).append(kUnreadableClosing);
  page_begin(m, words.title, words.nav);
  html_message(m, sentence.bytes());
  // 500, even when called from the edit page rather than the save.
  return page_end(m, kStatusServerError);
}

}  // namespace vh::web
