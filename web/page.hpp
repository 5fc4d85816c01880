// The framework's one header for pages: everything a page (or the scheduled
// job) may name of the layers below it comes through here.
//
// A handler gets a Page, a small typed view over the current request: its
// readers, the page frame and the page buffer, the query kit by statement
// name, the form stash, the fingerprint an edit page carries and its save
// compares, the validators, the shared refusal pages and the log. It sees
// no offsets and no statement numbers, and it ends its request with exactly
// one Answer (a page, a redirect or a refusal), which it returns.
// Beside the view: the sign-in throttle (web/sign_in_throttle.hpp), for a
// page that checks the login's password.
//
//   constexpr TextField kName{"name", kShortTextBytes, "Name"};
//   constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};
//
//   Answer handle_person_add(Page& p) {
//     if (!p.csrf_ok()) return p.form_expired();
//     const Text name = p.form_text(kName);
//     const Text notes = p.form_text(kNotes);
//     if (p.any_field_refused()) return p.not_saved_field();
//     if (name.has_value()) {
//       const Written w = p.write(stmt::W51_add_a_person, name, "person", notes);
//       if (!w.ok) return p.write_refused();
//       p.log("entities added, id ", w.new_id);
//     }
//     return p.redirect("/entities");
//   }
//
// Field values live in the request's scratch arena for the rest of the
// request. Statements share one result: every read or write replaces the
// rows the page read before.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/memory.hpp"
#include "service/contract/statements.hpp"
#include "web/arena_text.hpp"
#include "web/fingerprint.hpp"
#include "web/format.hpp"
#include "web/forms.hpp"
#include "web/frame.hpp"
#include "web/multipart.hpp"
#include "web/query.hpp"
#include "web/relay_store.hpp"
#include "web/request.hpp"
#include "web/session.hpp"
#include "web/sign_in_throttle.hpp"
#include "web/stash.hpp"
#include "web/totals.hpp"
#include "web/uploads.hpp"
#include "web/validate.hpp"

namespace vh::web {

using Nav = NavItem;
using Reason = ValidationReason;

class Page;

// The result of one request, as the service takes it: only a Page makes one,
// when it ends the request, so a handler cannot return without an answer.
class [[nodiscard]] Answer {
 public:
  int64_t result() const { return result_; }

 private:
  friend class Page;
  explicit Answer(int64_t result) : result_(result) {}
  int64_t result_;
};

// A handler of the route table.
using Handler = Answer (*)(Page& p);

// A row of the route table: the request's exact method and path (query
// split off) and the handler that answers it. HEAD requests match GET rows.
struct Route {
  RequestMethod method;
  std::string_view path;
  Handler handler;
};
// The ordered rows the router tries after the public rows and the sign-in
// wall; the first match wins.
using RouteTable = std::initializer_list<Route>;

inline constexpr RequestMethod kGet = RequestMethod::kGet;
inline constexpr RequestMethod kPost = RequestMethod::kPost;

// What a write answered: whether it ran, the rows it changed and the id of
// the row an INSERT added (0 for every other write).
struct Written {
  bool ok = false;
  int64_t changed = 0;
  int64_t new_id = 0;
};

// A number written in decimal, as a piece of a joined text.
struct Decimal {
  int64_t value;
};
// One piece of a text that Page::join builds: a constant of the program,
// bytes of the memory (a Text read from the request included) or a number.
class Piece {
 public:
  Piece(std::string_view text) : text_(text) {}    // NOLINT: a piece converts from what it holds
  Piece(const char* text) : text_(text) {}         // NOLINT
  Piece(Bytes bytes) : bytes_(bytes), kind_(Kind::kBytes) {}  // NOLINT
  Piece(const Text& text) : Piece(text.bytes()) {}  // NOLINT
  Piece(Decimal number) : number_(number.value), kind_(Kind::kNumber) {}  // NOLINT

 private:
  friend class Page;
  enum class Kind : uint8_t { kText, kBytes, kNumber };
  std::string_view text_;
  Bytes bytes_;
  int64_t number_ = 0;
  Kind kind_ = Kind::kText;
};

// Never defined as constexpr: reaching it while a statement is checked is
// the compile error that names the fault.
inline void statement_parameter_count_differs_from_the_values_bound() {}

// A statement whose parameter count equals the number of values bound to it,
// checked when the handler is compiled.
template <typename Statement, uint64_t kBound>
struct Checked {
  consteval Checked(const Statement& s) : statement(s) {  // NOLINT: converts from the statement's name
    if (s.parameters != kBound) statement_parameter_count_differs_from_the_values_bound();
  }
  Statement statement;
};
template <uint64_t kBound>
using CheckedRead = std::type_identity_t<Checked<ReadStatement, kBound>>;
template <uint64_t kBound>
using CheckedWrite = std::type_identity_t<Checked<WriteStatement, kBound>>;

// An edit page's record, as the page and its save name it for the compare of
// web/fingerprint.hpp: the statement of the stored columns the save writes
// (its one parameter the record's id; sealed columns as stored), the path of
// the edit page that the id follows, and the words of the refusal.
struct EditedRecord {
  CheckedRead<1> stored;
  std::string_view edit_path;
  ChangedWords words;
};

class Page {
 public:
  explicit Page(const Memory& m) : m_(m) {}
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const Memory& memory() const { return m_; }

  // ---- The request ----------------------------------------------------------
  RequestMethod method() const { return RequestState(m_).method(); }
  int64_t user_id() const { return RequestState(m_).get(StateWord::kUserId); }
  bool signed_in() const { return user_id() != 0; }

  // ---- Readers (the value stays in the request's arena) -----------------------
  Text form_text(const TextField& field);
  Text query_text(const TextField& field);
  int64_t form_int(std::string_view name) const { return web::form_int(m_, name); }
  int64_t query_int(std::string_view name) const { return web::query_int(m_, name); }
  // Cents; 0 when absent or empty; kMoneyInvalid when it is not an amount,
  // kMoneyTooLarge when it is one above the largest a money field takes
  // (money_refused is true for both). An action refuses it in its turn with
  // not_saved_amount.
  int64_t form_money(const MoneyField& field) const { return web::form_money(m_, field.name); }
  // A number the person typed: 0 when absent or empty, else its value; a
  // value that is not plain digits or is above the field's largest value is
  // remembered as refused and reads as 0.
  int64_t form_number(const NumberField& field);
  // The same for a field whose largest value has a sentence of its own:
  // plain digits above it, however many, are refused with that reason.
  int64_t form_number(const NumberField& field, Reason above_max);
  // True once a field read through this page cannot be saved as it was sent:
  // a text longer than its field takes, not UTF-8 text or with a "%" that
  // begins no escape, or a typed number that is not one or is too large. An
  // action checks it before it writes.
  bool any_field_refused() const { return !refused_label_.empty(); }

  // ---- Multipart forms (the two upload actions) --------------------------------
  // Finds the request's multipart boundary: false when it has none, as for a
  // post that is not multipart. Every reader below needs it first.
  bool multipart_boundary() { return web::multipart_boundary(m_) != 0; }
  // A part's value as text (too long is remembered, as for form_text), read
  // strictly as a record id (digits only; 0 for anything else), or whole:
  // its value and file name as bytes of the request body.
  Text multipart_text(const TextField& field);
  int64_t multipart_id(std::string_view name) const { return web::multipart_id(m_, name); }
  // Bytes of the request that stand in for a field (a file part's name for
  // an empty label) read as that field's text: refused as not text, as the
  // readers refuse one, when they are not UTF-8.
  Text bytes_as_text(const TextField& field, Bytes bytes);
  MultipartPart multipart_part(std::string_view name) const { return web::multipart_find_part(m_, name); }
  // The part "csrf" against the token, and the request's origin.
  bool multipart_csrf_ok() const { return web::multipart_csrf_ok(m_) == 1; }

  // ---- The uploads store ------------------------------------------------------------
  // Stores the file (done; full, when the folder holds as many files or bytes
  // as it takes; or refused: not a folder it can change, or its disk failing;
  // nothing is stored but when done), reads one (done, none, or refused; its
  // bytes are then uploaded_file) and deletes one (done, none, or refused,
  // when the file stays).
  UploadAnswer upload_write(Bytes name, Bytes data) { return upload_store_write(m_, name, data); }
  UploadRead upload_read(Bytes name) { return upload_store_read(m_, name); }
  Bytes uploaded_file(uint64_t length) const { return upload_store_file(length); }
  UploadAnswer upload_delete(Bytes name) { return upload_store_delete(m_, name); }

  // ---- Texts built in the arena -------------------------------------------------------
  // The pieces one after the other, in the request's arena.
  Bytes join(std::initializer_list<Piece> pieces);
  // A new random token: 64 lower-case hex characters, in the arena.
  Bytes new_token();

  // ---- The frame and the page buffer --------------------------------------------
  void begin(std::string_view title, Nav nav) { page_begin(m_, title, nav); }
  void html(std::string_view text) { html_append(m_, text); }
  void html(Bytes bytes) { html_append(m_, bytes); }
  // The bytes the page buffer can still take.
  uint64_t body_room() const;
  void integer(int64_t value) { html_append_int(m_, value); }
  void escaped(std::string_view text) { html_append_escaped(m_, text); }
  void escaped(Bytes text) { html_append_escaped(m_, text); }
  void escaped(const Text& text) { html_append_escaped(m_, text.bytes()); }
  void message(std::string_view text) { html_message(m_, text); }
  void csrf_input() { html_csrf_input(m_); }
  void money(int64_t cents) { html_append_money(m_, cents); }
  void money_plain(int64_t cents) { html_append_money_plain(m_, cents); }
  void grouped(uint64_t value) { html_append_grouped(m_, value); }
  // A size in bytes as whole kibibytes, a part of one counting as a whole one.
  void kibibytes(int64_t bytes) { html_append_kibibytes(m_, bytes); }
  // A response header line ("Cache-Control", "no-store").
  void header(std::string_view name, std::string_view value) { response_add_header(m_, name, value); }
  void header(std::string_view name, Bytes value) { response_add_header(m_, name, value); }
  // Buttons to other pages, side by side in one paragraph.
  void buttons(std::initializer_list<PageLink> links) { html_link_buttons(m_, links); }
  // The notice a list section shows in place of its rows when its statement
  // failed, never the list's empty text.
  void list_unreadable();

  // ---- Ending the request -------------------------------------------------------
  Answer end(int64_t status = kStatusOk) { return Answer(page_end(m_, status)); }
  Answer redirect(std::string_view path) { return Answer(redirect_see_other(m_, path)); }
  // 303 to the path followed by the id in decimal: redirect("/institution?id=", 7).
  Answer redirect(std::string_view path, int64_t id) { return Answer(redirect_with_id(m_, path, id)); }
  Answer redirect_to_account(int64_t account_id) { return Answer(web::redirect_to_account(m_, account_id)); }
  // An answer without the frame (a download): the page buffer as the body.
  Answer finish(int64_t status, int64_t content_kind) { return Answer(response_finish(m_, status, content_kind)); }
  // A download: the page buffer as the whole body, as text/plain with status
  // 200, without the frame and without a cookie.
  Answer download();
  Answer not_found() { return Answer(page_not_found(m_)); }
  Answer form_expired() { return Answer(page_form_expired(m_)); }
  Answer not_saved(Reason reason) { return Answer(page_not_saved(m_, reason)); }
  // The "Not saved" page of an amount form_money refused: one too large
  // names the field and the largest amount; any other, the amount reason's
  // sentence.
  Answer not_saved_amount(const MoneyField& field, int64_t refused);
  // The "Not saved" page naming the first refused field read and why (or
  // with the reason that field's refusal has of its own).
  Answer not_saved_field();
  // The page of an action whose write the database refused.
  Answer write_refused() { return Answer(page_write_refused(m_)); }
  // The page of an action whose later write the database refused after
  // earlier ones were saved: what was saved, what was not, and the buttons
  // to the pages where the rest can be done.
  Answer partly_saved(Bytes saved, Bytes not_saved, std::initializer_list<PageLink> links) {
    return Answer(page_partly_saved(m_, saved, not_saved, links));
  }
  Answer partly_saved(std::string_view saved, std::string_view not_saved, std::initializer_list<PageLink> links) {
    return partly_saved(arena_copy(m_, saved), arena_copy(m_, not_saved), links);
  }
  // The same page for a change whose later step a store's folder refused:
  // the lead says why only part of it was saved, and the page names the
  // folder and asks for a restart.
  Answer partly_saved_in_folder(std::string_view lead, std::string_view folder, Bytes saved, Bytes not_saved,
                                std::initializer_list<PageLink> links) {
    return Answer(page_partly_saved_in_folder(m_, lead, folder, saved, not_saved, links));
  }
  // The first lines of the page of a request that a store's folder refused
  // (it cannot be used, or it is no longer the one at its path): the title,
  // the lead in the page's words, and the paragraph that names the folder
  // and asks for a restart. The page adds its buttons and ends with status 500.
  void folder_refused(std::string_view title, std::string_view lead, std::string_view folder, Nav nav) {
    page_begin_folder_refused(m_, title, lead, folder, nav);
  }

  // ---- The query kit -------------------------------------------------------------
  // Runs the statement with the values bound in order: Text, a constant text,
  // Bytes of the memory or an integer. True when it succeeded. A Text that
  // was too long is never bound (a fault): the action should have refused it.
  template <typename... Values>
  bool read(CheckedRead<sizeof...(Values)> s, const Values&... values) {
    return run(s.statement.index, sizeof...(Values), false, values...);
  }
  template <typename... Values>
  Written write(CheckedWrite<sizeof...(Values)> s, const Values&... values) {
    if (!run(s.statement.index, sizeof...(Values), true, values...)) return {};
    return {true, cell_int(0, 0), cell_int(0, 1)};
  }
  // Whether the statement run last succeeded, and its rows and columns.
  bool ok() const { return result_status(m_) == kQueryOk; }
  uint64_t rows() const { return result_rows(m_); }
  uint64_t cols() const { return result_cols(m_); }

  // Cells of the current result; a row or column outside it reads as empty.
  Bytes cell_text(uint64_t row, uint64_t col) const { return result_cell(m_, row, col); }
  int64_t cell_int(uint64_t row, uint64_t col) const { return result_cell_int(m_, row, col); }
  uint64_t cell_length(uint64_t row, uint64_t col) const { return result_cell_len(m_, row, col); }
  bool cell_empty(uint64_t row, uint64_t col) const { return cell_length(row, col) == 0; }
  bool cell_equals(uint64_t row, uint64_t col, std::string_view text) const {
    return web::cell_equals(m_, row, col, text) == 1;
  }
  // The cell on the page: escaped, as a state pill, as days relative to today.
  void cell(uint64_t row, uint64_t col) { html_append_cell_escaped(m_, row, col); }
  void cell_money(uint64_t row, uint64_t col) { money(cell_int(row, col)); }
  void pill(uint64_t row, uint64_t col) { html_state_pill(m_, row, col); }
  void relative_days(uint64_t row, uint64_t col) { html_relative_days(m_, row, col); }
  void relative_days(int64_t days) { html_relative_days(m_, days); }
  // A copy of the cell in the request's arena, where it stays for the rest of
  // the request whatever statements run after it: for a page that shows a
  // value of an earlier result beside the rows of a later one.
  Bytes keep(uint64_t row, uint64_t col);

  // Compound operations; each replaces the current result.
  uint64_t count_rows(CheckedRead<0> s) { return query_count_rows(m_, s.statement); }
  void options_from_query(CheckedRead<0> s, int64_t selected) { html_options_from_query(m_, s.statement, selected); }
  void options_from_query(CheckedRead<1> s, int64_t parameter, int64_t selected) {
    html_options_from_query_p(m_, s.statement, parameter, selected);
  }
  // The options of the rows read last (value column 0, label column 1), for
  // a select whose list the page read itself: a list that could not be read
  // gets the notice in place of its select, never an empty one.
  void options(int64_t selected) { html_options_from_result(m_, selected); }
  uint64_t load_account_requirements(int64_t account_id) { return web::load_account_requirements(m_, account_id); }
  bool offer_columns() const { return web::offer_columns(m_); }
  // The index of the last row of the statement (run with its one parameter)
  // whose column 0 is id, or -1; its rows stay for the caller.
  int64_t find_row_by_id(CheckedRead<1> s, int64_t parameter, int64_t id) {
    return web::find_row_by_id(m_, s.statement, parameter, id);
  }
  int64_t find_row_by_id(CheckedRead<0> s, int64_t id) { return web::find_row_by_id(m_, s.statement, id); }
  bool id_in_query(CheckedRead<0> s, int64_t id) { return web::id_in_query(m_, s.statement, id) == 1; }

  // ---- The form stash -----------------------------------------------------------
  uint64_t stash_text(uint64_t row, uint64_t col, uint64_t slot) { return web::stash_text(m_, row, col, slot); }
  uint64_t stash_long_text(uint64_t row, uint64_t col, uint64_t which) {
    return web::stash_long_text(m_, row, col, which);
  }
  int64_t stash_int(uint64_t row, uint64_t col, uint64_t slot) { return web::stash_int(m_, row, col, slot); }
  int64_t stashed_int(uint64_t slot) const { return web::stashed_int(m_, slot); }
  Bytes stashed_bytes(uint64_t slot) const { return web::stashed_text(m_, slot); }
  Bytes stashed_long_bytes(uint64_t which) const { return web::stashed_long(m_, which); }
  void stashed_text(uint64_t slot) { html_append_stashed_text(m_, slot); }
  void stashed_long(uint64_t which) { html_append_stashed_long(m_, which); }
  // An edit form's field holding its stored value: "<label>" label "<input "
  // attributes " value='" text slot "'></label>", and "<label>" label
  // "<textarea " attributes ">" long slot "</textarea></label>".
  void stashed_input(std::string_view label, std::string_view attributes, uint64_t slot);
  void stashed_textarea(std::string_view label, std::string_view attributes, uint64_t which);

  // ---- A record as its edit page drew it (web/fingerprint.hpp) ---------------------
  // The fingerprint of the record's stored columns as they stand, in the
  // arena, into `fingerprint`: nothing when it was taken. Else the answer in
  // place of the edit page: gone() when no record has the id, as for a record
  // the page cannot find; and when the columns cannot be read, the page that
  // says the record could not be read, the one its save answers then (a
  // failed read is never told as a record that is gone). It replaces the
  // current result: a page takes it before it reads its rows, or once it
  // stashed them.
  //
  //   Bytes drawn;
  //   if (std::optional<Answer> not_drawn =
  //           p.fingerprint(kEditedAccount, id, drawn, [&p] { return p.redirect("/accounts"); }))
  //     return *not_drawn;
  template <std::invocable<> Gone>
  std::optional<Answer> fingerprint(const EditedRecord& record, int64_t id, Bytes& fingerprint, Gone gone) {
    const StoredFingerprint stored = stored_fingerprint(m_, record.stored.statement, id);
    switch (stored.state) {
      case StoredState::kNoRecord: return gone();
      case StoredState::kUnreadable: return record_unreadable(record);
      case StoredState::kRead: break;
    }
    fingerprint = stored.hex;
    return std::nullopt;
  }
  // The edit form's hidden field that carries it.
  void fingerprint_input(Bytes fingerprint) { html_fingerprint_input(m_, fingerprint); }
  // A save's compare, before it writes: nothing when the form's fingerprint
  // is the record's as it stands, when the form carries none, or when no
  // record has the id. Else the answer, with nothing written or logged: the
  // 409 page of a record changed since its page was loaded, whose button
  // opens the record's edit page again (for a record of an account with
  // "&account=" and the account the form posted); the "Not saved" page
  // naming the field when it cannot be read; or, when the record cannot be
  // read, the page that says so, as its edit page says it.
  std::optional<Answer> refuse_if_changed(const EditedRecord& record, int64_t id);
  std::optional<Answer> refuse_if_changed(const EditedRecord& record, int64_t id, int64_t account_id);

  // ---- Validators -----------------------------------------------------------------
  bool is_valid_date_text(const Text& date) const { return web::is_valid_date_text(m_, date.bytes()) == 1; }
  bool dates_in_order(const Text& first, const Text& second) const {
    return web::dates_in_order(m_, first.bytes(), second.bytes()) == 1;
  }
  bool text_equals(const Text& text, std::string_view other) const {
    return web::text_equals(m_, text.bytes(), other) == 1;
  }

  // ---- Texts written out whole, the relay outbox store and the console ---------------
  // A text of at most that many bytes in the request's arena.
  ArenaText text(uint64_t capacity) { return ArenaText(m_, capacity); }
  // Whether the relay outbox store holds the file: done, absent or refused
  // (its size is asked, never its bytes).
  StoreAnswer relay_file_lookup(std::string_view name) { return web::relay_file_lookup(m_, name); }
  // Writes the whole file there: done, full, disk full or refused.
  StoreAnswer relay_store_write_file(std::string_view name, Bytes data) {
    return web::relay_store_write_file(m_, name, data);
  }
  // One line on the program's console (a line the console cannot take is lost).
  void console(Bytes line);

  // ---- Session, form protection and the log -------------------------------------
  // The form's "csrf" field against the token, and the request's origin.
  bool csrf_ok() { return web::csrf_ok(m_) == 1; }
  // One line of the tamper-evident log: the text, then the number in decimal
  // (nothing for a negative number). Never a name, a value or a secret.
  void log(std::string_view text, int64_t number = -1);
  // A line made of fixed texts joined in the arena (ArenaText), with no number.
  void log(Bytes text);

  // ---- Passwords -----------------------------------------------------------------
  // Whether the password matches a stored PasswordHashText, and a new
  // PasswordHashText of a password, in the arena (the crypto service; its
  // refusal is a fault). A check by a typed name goes through the sign-in
  // throttle (web/sign_in_throttle.hpp).
  bool password_matches(const Text& password, Bytes stored_hash);
  Bytes password_hash(const Text& password);

 private:
  void bind(const Text& text);
  void bind(std::string_view text) { query_bind_text(m_, text); }
  void bind(Bytes bytes) { query_bind_text(m_, bytes); }
  template <std::integral Integer>
  void bind(Integer value) {
    query_bind_int(m_, static_cast<int64_t>(value));
  }
  template <typename... Values>
  bool run(uint64_t index, uint64_t count, bool is_write, const Values&... values) {
    query_begin(m_, index, count);
    (bind(values), ...);
    return query_run(m_, is_write) == 1;
  }
  Text remember(const TextField& field, Text text);
  std::optional<Answer> refuse_if_changed(const EditedRecord& record, int64_t id, Bytes link);
  Answer record_unreadable(const EditedRecord& record) { return Answer(page_record_unreadable(m_, record.words)); }
  void refuse(std::string_view label, FieldRefusal why, int64_t max = 0, Reason reason = Reason{0});

  const Memory& m_;
  // The first field read that cannot be saved as sent, and why; a reason
  // other than 0 is the sentence the page then says in place of the why.
  std::string_view refused_label_;
  FieldRefusal refused_why_ = FieldRefusal::kTooLong;
  int64_t refused_max_ = 0;
  Reason refused_reason_ = Reason{0};
};

}  // namespace vh::web

namespace vh::pages {
using namespace vh::web;  // NOLINT: the pages' whole vocabulary is the framework's
}  // namespace vh::pages
