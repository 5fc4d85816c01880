// The checks that form actions share, and the pages an action answers when a
// check fails or the database refuses its write.
//
// An action checks its fields in a fixed order and stops at the first
// failure with the "Not saved" page (status 400), before its first write, so
// nothing of the refused form is stored. An action whose writes the database
// refuses part way says what stands, and so does one whose store folder
// could not be used (the uploads folder, the relay's outbox). Every shared
// sentence of those pages is here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/memory.hpp"
#include "service/contract/statements.hpp"
#include "web/frame.hpp"
#include "web/request.hpp"

namespace vh::web {

// ValidationReason: the reason code of the "Not saved" page.
enum class ValidationReason : int64_t {
  kAmount = 1,
  kDate = 2,
  kLedgerKind = 3,
  kClosingBeforeOpening = 4,
  kStatementDay = 5,
  kBankMissing = 6,
  kPersonMissing = 7,
  // A field its reader refused (a text too long, not UTF-8 or with a "%"
  // that begins no escape, a typed number that is not one): an action
  // answers it with the page that names the field; the reason's own
  // sentence is for a page that cannot name it.
  kFieldRefused = 8,
  // A setting name that begins with "nudge.": those rows are the reminder
  // switches' own, kept by their own actions.
  kReminderSwitchName = 9,
  // A new setting name once the Settings page lists as many settings as it
  // can show (no page removes one).
  kSettingsFull = 10,
  // A new requirement's type that is not a live requirement type.
  kRequirementTypeMissing = 11,
  // A new requirement's offer that is not a live offer of its account.
  kOfferNotTheAccounts = 12,
  // An account chosen to hold an offer that is not a live account (nor the
  // offer's own holder).
  kHolderMissing = 13,
};

// The highest day of a month a statement can close on (0 means none); a
// statement day above it is refused with kStatementDay.
inline constexpr int64_t kStatementDayMax = 31;

// 1 when the text is a real calendar date YYYY-MM-DD (years 0000 to 9999,
// Gregorian leap years); the empty text is not.
int64_t is_valid_date_text(const uint8_t* text, uint64_t length);
int64_t is_valid_date_text(const Memory& m, Bytes text);
// count bytes from position, each taken as its code minus 48, unchecked.
int64_t parse_digits(const uint8_t* position, uint64_t count);
// 1 when either text is empty or the first date is not after the second
// (the first ten bytes compared as unsigned bytes).
int64_t dates_in_order(const Memory& m, Bytes first, Bytes second);
// 1 when both have the same length and bytes; every byte is compared.
int64_t text_equals(const Memory& m, Bytes text, Bytes other);
int64_t text_equals(const Memory& m, Bytes text, std::string_view other);
// 1 when a row of the parameterless read statement has id in column 0; 0
// when none has or the statement fails. Replaces the current result.
int64_t id_in_query(const Memory& m, const ReadStatement& statement, int64_t id);

// The "Not saved" page with the reason's sentence (none for a code it does
// not know), status 400.
int64_t page_not_saved(const Memory& m, ValidationReason reason);
// Why a field read from a form cannot be saved as it was sent.
enum class FieldRefusal : uint8_t {
  kTooLong,    // a text longer than its reader takes
  kNotText,    // a text whose bytes are not well-formed UTF-8
  kBadEscape,  // a text with a "%" not followed by two hex digits
  kNotNumber,  // a typed number that is not plain digits
  kTooLarge,   // a typed number above the largest its field takes (max)
  kAmountTooLarge,  // a typed amount above the largest a money field takes (max, in cents)
};
// The "Not saved" page whose sentence names the field by its label and says
// why it was refused, status 400.
int64_t page_not_saved_field(const Memory& m, std::string_view label, FieldRefusal why, int64_t max);
// The page every action answers when the database refused its write: the
// change was not saved, status 500.
int64_t page_write_refused(const Memory& m);

// A button on a refusal page: the label, and the path followed by the id in
// decimal (no id when it is negative).
struct PageLink {
  std::string_view label;
  std::string_view path;
  int64_t id = -1;
};
// The page of an action of several writes whose later write the database
// refused after earlier ones were saved: what was saved and what was not, in
// the action's own sentences, and the pages where the rest can be done,
// status 500. The first write refused is page_write_refused.
int64_t page_partly_saved(const Memory& m, Bytes saved, Bytes not_saved, std::initializer_list<PageLink> links);
// The same page for a change whose later step a store folder refused, after
// its earlier steps were saved: the change's own lead (why only part of it
// was saved) in place of the database's, what was saved and what was not,
// the folder's paragraph (html_folder_to_check) and the buttons, status 500.
int64_t page_partly_saved_in_folder(const Memory& m, std::string_view lead, std::string_view folder, Bytes saved,
                                    Bytes not_saved, std::initializer_list<PageLink> links);
// The paragraph of every page whose store folder could not be used: it names
// the folder beside the program, which must be one the program can read and
// change, and asks for a restart once it is (the store keeps the folder it
// opened until then).
void html_folder_to_check(const Memory& m, std::string_view folder);
// The first lines of such a page: the title, the lead (what was not done, in
// the page's words) and the folder's paragraph. The page adds its buttons and
// ends with status 500.
void page_begin_folder_refused(const Memory& m, std::string_view title, std::string_view lead,
                               std::string_view folder, NavItem nav);
// The buttons in one paragraph, side by side.
void html_link_buttons(const Memory& m, std::initializer_list<PageLink> links);

}  // namespace vh::web
