// A page drawn earlier: every edit page carries, in one hidden field of its
// form, a fingerprint of its record as it read it, and its save reads the
// record as it stands and compares before it writes anything (as HTTP's
// entity tags and If-Match do). A page loaded before another tab or window
// changed the record is refused with 409 and writes and logs nothing, so it
// never writes back what it drew over what was saved since.
//
// The fingerprint is taken over the stored columns the save writes, and
// those that make the record the one the page was drawn for (the account
// holding an offer edited from that account's page), as one read statement
// of the record's own gives them (its one parameter the record's id):
// SHA-256 of the cells of its row, each as its length (8 bytes,
// little-endian) followed by its bytes, so that no two rows give the same
// message; written as 64 lower-case hex characters. Those statements read
// sealed columns as stored: the database bridge opens a sealed column only
// for the statements its map names, which they are not, so no plaintext ever
// enters a fingerprint, and a value sealed again (under a new nonce) counts as
// changed even when its plaintext is the same.
//
// A form without the field is not compared (a hand-made form is saved as it
// says), and neither is an id that names no record; a field that cannot be
// read (too long, not text, a "%" that begins no escape) is refused as any
// field is, naming it, and one that is present but not the record's
// fingerprint, whatever it holds (empty, shortened, not hex), is a record
// changed since. The program serves one connection at a time, so the compare
// and the write of one request are never interleaved with another request's.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "service/contract/statements.hpp"
#include "web/forms.hpp"
#include "web/frame.hpp"
#include "web/request.hpp"

namespace vh::web {

// The hidden field: its value is 64 characters, and a refusal of it names it
// by the label (the form shows none).
inline constexpr uint64_t kFingerprintHexBytes = 64;
inline constexpr TextField kFingerprintField{"fingerprint", kFingerprintHexBytes, "The record's fingerprint"};

// The record's stored columns as they stand: their fingerprint in the arena,
// or none, when no record has the id or they could not be read.
enum class StoredState : uint8_t { kRead, kNoRecord, kUnreadable };
struct StoredFingerprint {
  StoredState state = StoredState::kUnreadable;
  Bytes hex;
};
// Runs the statement with the id; replaces the current result.
StoredFingerprint stored_fingerprint(const Memory& m, const ReadStatement& stored, int64_t id);

// "<input type=hidden name=fingerprint value=" and the fingerprint, ">".
void html_fingerprint_input(const Memory& m, Bytes hex);

// A save's compare of the fingerprint its form carries (as read from the
// field) with the record's as it stands.
enum class DrawnState : uint8_t {
  kNotCompared,  // no record has the id
  kUnchanged,
  kChanged,
  kUnreadable,  // the record's stored columns could not be read
};
DrawnState compare_with_drawn(const Memory& m, const ReadStatement& stored, int64_t id, Bytes drawn);

// The words of the page that refuses a save of a changed record.
struct ChangedWords {
  std::string_view title;  // "Account not saved"
  std::string_view noun;   // "account": "the account was changed ..."
  NavItem nav;
};
// The 409 page: since the page was loaded, the record was changed (in
// another tab or window, or by an earlier save from the same page), so
// nothing was saved; and the button that opens its edit page again (link, a
// path of the memory). page_end's result.
int64_t page_changed_since_drawn(const Memory& m, const ChangedWords& words, Bytes link);

// The page of a record whose stored columns could not be read, by its edit
// page and by its save alike: the record could not be read, so it cannot be
// edited now and nothing was saved (status 500). A failed read is never told
// as a record that is gone. page_end's result.
int64_t page_record_unreadable(const Memory& m, const ChangedWords& words);

}  // namespace vh::web
