/*
 * Implements the checks that form actions share (calendar dates, the order of two dates, byte
 * equality of texts, an id among a query's rows) and the refusal pages built on them. Each page's
 * sentence is looked up by its code in a constant table and copied into the arena; every page then
 * runs page_begin, its paragraphs and page_end, and returns what page_end returns, with status 400
 * for a refused form and 500 for a refused write. page_partly_saved passes an empty folder to
 * page_partly_saved_in_folder, which then leaves out the folder paragraph.
 */
#include "web/validate.hpp"

#include <initializer_list>

#include "web/arena_text.hpp"
#include "web/frame.hpp"
#include "web/query.hpp"

namespace vh::web {
namespace {

// "YYYY-MM-DD" is ten bytes, with the hyphens at offsets 4 and 7.
constexpr uint64_t kDateLength = 10;
constexpr uint64_t kMonths = 12;
constexpr int64_t kFebruary = 2;

constexpr std::string_view kNotSavedTitle = "Not saved";
constexpr std::string_view kBackToDashboard = "<p><a class=button href=/dashboard>Back</a></p>";

struct ReasonSentence {
  ValidationReason reason;
  std::string_view sentence;
};
// Searched from start to end; a reason with no entry leaves the page's sentence as a default
// Bytes.
constexpr ReasonSentence kReasonSentences[] = {
    {ValidationReason::kAmount,
     "That amount is not valid. Use digits with at most two decimals, like 12.50. No sign and no letters."},
    {ValidationReason::kDate, "That date is not a real calendar date. Use YYYY-MM-DD."},
    {ValidationReason::kLedgerKind, "That kind of ledger entry is not one the ledger knows."},
    {ValidationReason::kClosingBeforeOpening, "The closing date is before the opening date."},
    {ValidationReason::kStatementDay, "The statement day must be a number from 1 to 31."},
    {ValidationReason::kBankMissing, "That bank does not exist."},
    {ValidationReason::kPersonMissing, "That person does not exist."},
    {ValidationReason::kFieldRefused, "One of the texts is too long to save. Shorten it and save again."},
    {ValidationReason::kReminderSwitchName,
     "Names that begin with nudge. belong to the reminder switches. Switch reminders on the Reminders page."},
    {ValidationReason::kSettingsFull,
     "There are already as many settings as the Settings page can list, so this new name was not saved. Save "
     "the value under a name that is already there instead."},
    {ValidationReason::kRequirementTypeMissing, "That requirement type does not exist."},
    {ValidationReason::kOfferNotTheAccounts, "That offer is not one of this account's."},
    {ValidationReason::kHolderMissing,
     "Held by which account names an account that does not exist. Choose another one and save again."},
};
// What follows a refused field's label, per refusal; a number or an amount
// too large ends with the field's largest value and ".".
struct RefusalSentence {
  FieldRefusal why;
  std::string_view after_label;
};
// The two "too large" sentences end in a space, because page_not_saved_field appends the field's
// largest value and "." right after them.
constexpr RefusalSentence kRefusalSentences[] = {
    {FieldRefusal::kTooLong, " is too long to save. Shorten it and save again."},
    {FieldRefusal::kNotText, " holds bytes that are not UTF-8 text, so it cannot be saved. Type it again and save."},
    {FieldRefusal::kBadEscape,
     " holds a % that is not followed by two hex digits, so it cannot be read. Send a % sign as %25 and save again."},
    {FieldRefusal::kNotNumber, " must be a whole number."},
    {FieldRefusal::kTooLarge, " must be a whole number no larger than "},
    {FieldRefusal::kAmountTooLarge, " must be an amount no larger than "},
};
// Room beyond the label for the longest after_label plus the widest figure: the largest int64
// grouped is 25 characters, and as money 26, such as "$92,233,720,368,547,758.07".
constexpr uint64_t kRefusalSentenceBytesMax = 512;
constexpr std::string_view kWriteRefused = "The database refused this change, so it was not saved.";
constexpr std::string_view kPartlySavedTitle = "Partly saved";
constexpr std::string_view kPartlySaved = "The database refused part of this change, so only part of it was saved.";
// Around the name of a store's folder that could not be used.
constexpr std::string_view kFolderToCheck = "<p>It is the folder named ";
constexpr std::string_view kFolderToCheckEnd =
    " beside Varnholt, which Varnholt must be able to read and change. Once it can, restart Varnholt and try "
    "once more.</p>";

// Gregorian rule: 1900 is not a leap year, 2000 is, and year 0 counts as one because 0 % 400 == 0.
bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes kDays directly; is_valid_date_text checks the range
// before calling.
int64_t days_in_month(int64_t year, int64_t month) {
  constexpr int64_t kDays[kMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == kFebruary && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// The "Not saved" page around one message paragraph.
int64_t not_saved_page(const Memory& m, Bytes sentence, int64_t status) {
  page_begin(m, kNotSavedTitle, NavItem::kDashboard);
  html_message(m, sentence);
  html_append(m, kBackToDashboard);
  return page_end(m, status);
}

// The value with "," between groups of three digits.
void append_grouped(ArenaText& text, uint64_t value) {
  constexpr uint64_t kGroup = 1000;
  // Recursion prints the leading group bare and every later group as exactly three digits: 1234567
  // gives "1", then ",234", then ",567".
  if (value < kGroup) {
    text.append_unsigned(value);
    return;
  }
  append_grouped(text, value / kGroup);
  const uint64_t group = value % kGroup;
  text.append(",");
  // Zero padding keeps inner groups three wide: 1005 gives "1" and ",005".
  if (group < 100) text.append("0");
  if (group < 10) text.append("0");
  text.append_unsigned(group);
}

// The cents as money: "$", the dollars grouped, "." and two digits.
void append_money(ArenaText& text, uint64_t cents) {
  // 1205 cents gives "$12.05": dollars 12, and the remainder 5 is below 10 and so follows ".0".
  constexpr uint64_t kCentsPerDollar = 100;
  text.append("$");
  append_grouped(text, cents / kCentsPerDollar);
  text.append(cents % kCentsPerDollar < 10 ? ".0" : ".");
  text.append_unsigned(cents % kCentsPerDollar);
}

}  // namespace

// No digit or overflow check here; callers such as is_valid_date_text confirm every byte is '0' to
// '9' first.
int64_t parse_digits(const uint8_t* position, uint64_t count) {
  int64_t value = 0;
  for (uint64_t i = 0; i < count; ++i) value = value * 10 + (position[i] - '0');
  return value;
}

int64_t is_valid_date_text(const uint8_t* p, uint64_t length) {
  // Any length other than ten, including the empty text, fails before a byte is read.
  if (length != kDateLength || p[4] != '-' || p[7] != '-') return 0;
  for (uint64_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (p[i] < '0' || p[i] > '9') return 0;
  const int64_t year = parse_digits(p, 4), month = parse_digits(p + 5, 2), day = parse_digits(p + 8, 2);
  // The month is checked before days_in_month indexes its table, and a day of 0 is refused here;
  // "2023-02-29" fails the day limit below, "2024-02-29" passes.
  if (month < 1 || month > static_cast<int64_t>(kMonths) || day < 1) return 0;
  return day <= days_in_month(year, month) ? 1 : 0;
}

int64_t is_valid_date_text(const Memory& m, Bytes text) {
  return is_valid_date_text(m.bytes(text.address, text.length), text.length);
}

int64_t dates_in_order(const Memory& m, Bytes first, Bytes second) {
  // An empty date has no order to keep, so the pair passes.
  if (first.length == 0 || second.length == 0) return 1;
  // When either text is shorter than ten bytes only the shorter length is compared: "2024-03"
  // against "2024-03-15" compares 7 bytes, finds them equal and answers 1.
  const uint64_t n = first.length < kDateLength || second.length < kDateLength
                         ? (first.length < second.length ? first.length : second.length)
                         : kDateLength;
  const uint8_t* a = m.bytes(first.address, n);
  const uint8_t* b = m.bytes(second.address, n);
  for (uint64_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? 1 : 0;
  // Equal dates count as in order.
  return 1;
}

int64_t text_equals(const Memory& m, Bytes text, Bytes other) {
  if (text.length != other.length) return 0;
  const uint8_t* a = m.bytes(text.address, text.length);
  const uint8_t* b = m.bytes(other.address, other.length);
  uint8_t difference = 0;
  // The XOR differences are ORed over the whole length with no early exit, so the loop always runs
  // to the end.
  for (uint64_t i = 0; i < text.length; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0 ? 1 : 0;
}

int64_t text_equals(const Memory& m, Bytes text, std::string_view other) {
  // The literal is copied into the arena so that both texts can be read through m by the Bytes
  // overload.
  return text_equals(m, text, arena_copy(m, other));
}

int64_t id_in_query(const Memory& m, const ReadStatement& statement, int64_t id) {
  query_begin(m, statement.index, 0);
  // A run that does not answer 1 counts as zero rows, so a failed statement gives 0 rather than a
  // fault.
  const uint64_t rows = query_run(m, false) == 1 ? result_rows(m) : 0;
  for (uint64_t r = 0; r < rows; ++r)
    if (result_cell_int(m, r, 0) == id) return 1;
  return 0;
}

int64_t page_not_saved(const Memory& m, ValidationReason reason) {
  Bytes sentence;
  for (const ReasonSentence& r : kReasonSentences)
    if (r.reason == reason) sentence = arena_copy(m, r.sentence);
  return not_saved_page(m, sentence, kStatusBadRequest);
}

int64_t page_not_saved_field(const Memory& m, std::string_view label, FieldRefusal why, int64_t max) {
  // Capacity is the label plus kRefusalSentenceBytesMax, enough for any after_label and the
  // largest value.
  ArenaText sentence(m, label.size() + kRefusalSentenceBytesMax);
  sentence.append(label);
  for (const RefusalSentence& r : kRefusalSentences)
    if (r.why == why) sentence.append(r.after_label);
  // max is shown grouped for a number and as dollars for an amount, where it is taken as cents.
  if (why == FieldRefusal::kTooLarge) append_grouped(sentence, static_cast<uint64_t>(max));
  if (why == FieldRefusal::kAmountTooLarge) append_money(sentence, static_cast<uint64_t>(max));
  // Only the two sentences that end in a value get the closing "."; the others carry their own.
  if (why == FieldRefusal::kTooLarge || why == FieldRefusal::kAmountTooLarge) sentence.append(".");
  return not_saved_page(m, sentence.bytes(), kStatusBadRequest);
}

int64_t page_write_refused(const Memory& m) {
  // A database refusal is a server-side failure, hence 500 rather than the form's 400.
  return not_saved_page(m, arena_copy(m, kWriteRefused), kStatusServerError);
}

int64_t page_partly_saved(const Memory& m, Bytes saved, Bytes not_saved, std::initializer_list<PageLink> links) {
  // The empty folder makes page_partly_saved_in_folder skip the folder paragraph, and the
  // database's own lead stands first.
  return page_partly_saved_in_folder(m, kPartlySaved, "", saved, not_saved, links);
}

// The database's page with no folder to name, and a folder's with its paragraph.
int64_t page_partly_saved_in_folder(const Memory& m, std::string_view lead, std::string_view folder, Bytes saved,
                                    Bytes not_saved, std::initializer_list<PageLink> links) {
  page_begin(m, kPartlySavedTitle, NavItem::kDashboard);
  html_message(m, lead);
  // The saved and the not-saved sentences each get their own paragraph and are HTML-escaped, while
  // the lead goes through html_message.
  for (const Bytes sentence : {saved, not_saved}) {
    html_append(m, "<p>");
    html_append_escaped(m, sentence);
    html_append(m, "</p>");
  }
  if (!folder.empty()) html_folder_to_check(m, folder);
  html_link_buttons(m, links);
  return page_end(m, kStatusServerError);
}

void html_folder_to_check(const Memory& m, std::string_view folder) {
  html_append(m, kFolderToCheck);
  html_append(m, folder);
  html_append(m, kFolderToCheckEnd);
}

void page_begin_folder_refused(const Memory& m, std::string_view title, std::string_view lead,
                               std::string_view folder, NavItem nav) {
  page_begin(m, title, nav);
  html_append(m, lead);
  html_folder_to_check(m, folder);
}

void html_link_buttons(const Memory& m, std::initializer_list<PageLink> links) {
  html_append(m, "<p>");
  // The separator is empty before the first button and a single space after it, so the buttons are
  // spaced with no leading space.
  const char* between = "";
  for (const PageLink& link : links) {
    html_append(m, between);
    html_append(m, "<a class=button href=");
    html_append(m, link.path);
    // The id follows the path with nothing between: path "/accounts/" with id 7 gives
    // href=/accounts/7, and a negative id leaves the path as it is.
    if (link.id >= 0) html_append_int(m, link.id);
    html_append(m, ">");
    html_append(m, link.label);
    html_append(m, "</a>");
    between = " ";
  }
  html_append(m, "</p>");
}

}  // namespace vh::web
