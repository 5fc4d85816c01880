/*
 * Holds the Page methods that take more than one call. The field readers pass each Text through
 * remember, which keeps the first refused field for not_saved_field. An edit's save is compared
 * against the fingerprint its form carries. Texts are built in the request's arena (joined pieces,
 * tokens, password hashes, kept cells) and stay there for the rest of the request. A handler reads
 * all its fields, checks any_field_refused, and then answers with not_saved_field.
 */
#include "web/page.hpp"

#include "core/buffer.hpp"
#include "core/utf8.hpp"
#include "service/contract/exchange.hpp"
#include "service/contract/places.hpp"
#include "service/contract/service_calls.hpp"

namespace vh::web {

void Page::refuse(std::string_view label, FieldRefusal why, int64_t max, Reason reason) {
  // Only the first refusal is kept, so the "Not saved" page names the first field read that
  // failed; an empty label is what any_field_refused reads as no refusal yet.
  if (!refused_label_.empty()) return;
  refused_label_ = label;
  refused_why_ = why;
  refused_max_ = max;
  refused_reason_ = reason;
}

Answer Page::not_saved_field() {
  // A refusal that carries a reason of its own (form_number's above_max) answers with that
  // reason's page in place of the field's label and why.
  if (refused_reason_ != Reason{0}) return not_saved(refused_reason_);
  return Answer(page_not_saved_field(m_, refused_label_, refused_why_, refused_max_));
}

Answer Page::not_saved_amount(const MoneyField& field, int64_t refused) {
  // Only kMoneyTooLarge names the field and the largest amount; kMoneyInvalid or any other refused
  // value gets the amount reason's sentence.
  if (refused != kMoneyTooLarge) return not_saved(Reason::kAmount);
  return Answer(page_not_saved_field(m_, field.label, FieldRefusal::kAmountTooLarge, kAmountCentsMax));
}

Text Page::remember(const TextField& field, Text text) {
  // The text goes back unchanged whatever its state, so the caller still sees it; refuse ignores
  // every call after the first refusal.
  if (text.too_long()) refuse(field.label, FieldRefusal::kTooLong);
  if (text.not_text()) refuse(field.label, FieldRefusal::kNotText);
  if (text.bad_escape()) refuse(field.label, FieldRefusal::kBadEscape);
  return text;
}

int64_t Page::form_number(const NumberField& field) { return form_number(field, Reason{0}); }

int64_t Page::form_number(const NumberField& field, Reason above_max) {
  const TypedNumber number = web::form_number(m_, field);
  if (number.state == NumberState::kNotNumber) refuse(field.label, FieldRefusal::kNotNumber);
  if (number.state == NumberState::kTooLarge) refuse(field.label, FieldRefusal::kTooLarge, field.max, above_max);
  return number.value;
}

Text Page::form_text(const TextField& field) {
  return remember(field, web::form_text(m_, field.name, field.capacity));
}

Text Page::query_text(const TextField& field) {
  return remember(field, web::query_text(m_, field.name, field.capacity));
}

Text Page::multipart_text(const TextField& field) {
  return remember(field, web::multipart_text(m_, field.name, field.capacity));
}

Text Page::bytes_as_text(const TextField& field, Bytes bytes) {
  // Nothing is copied: the Text points at the bytes where they lie, and a failure is remembered as
  // a not-text refusal of length 0.
  if (utf8_is_well_formed(m_, bytes.address, bytes.length) != 1)
    return remember(field, Text{bytes.address, 0, FieldState::kNotText});
  return {bytes.address, bytes.length, FieldState::kOk};
}

Bytes Page::keep(uint64_t row, uint64_t col) {
  const Bytes cell = result_cell(m_, row, col);
  // The copy outlives the shared result buffer, which the next statement run overwrites.
  const uint64_t at = arena_take(m_, cell.length);
  m_.move(at, cell.address, cell.length);
  return {at, cell.length};
}

void Page::list_unreadable() { html_list_unreadable(m_); }

std::optional<Answer> Page::refuse_if_changed(const EditedRecord& record, int64_t id) {
  return refuse_if_changed(record, id, join({record.edit_path, Decimal{id}}));
}

std::optional<Answer> Page::refuse_if_changed(const EditedRecord& record, int64_t id, int64_t account_id) {
  return refuse_if_changed(record, id, join({record.edit_path, Decimal{id}, "&account=", Decimal{account_id}}));
}

std::optional<Answer> Page::refuse_if_changed(const EditedRecord& record, int64_t id, Bytes link) {
  // A form with no fingerprint field is not compared at all; a fingerprint field that was refused
  // answers with the "Not saved" page naming it.
  const Text drawn = form_text(kFingerprintField);
  if (drawn.state == FieldState::kAbsent) return std::nullopt;
  if (drawn.refused()) return not_saved_field();
  // Neither kNotCompared nor kUnchanged stops the save; only kChanged leads to the 409 page, with
  // the link the caller built.
  switch (compare_with_drawn(m_, record.stored.statement, id, drawn.bytes())) {
    case DrawnState::kNotCompared:
    case DrawnState::kUnchanged: return std::nullopt;
    case DrawnState::kUnreadable: return record_unreadable(record);
    case DrawnState::kChanged: break;
  }
  return Answer(page_changed_since_drawn(m_, record.words, link));
}

void Page::stashed_input(std::string_view label, std::string_view attributes, uint64_t slot) {
  html("<label>");
  html(label);
  html("<input ");
  html(attributes);
  html(" value='");
  stashed_text(slot);
  html("'></label>");
}

void Page::stashed_textarea(std::string_view label, std::string_view attributes, uint64_t which) {
  html("<label>");
  html(label);
  html("<textarea ");
  html(attributes);
  html(">");
  stashed_long(which);
  html("</textarea></label>");
}

uint64_t Page::body_room() const { return ByteBufferView(m_, RequestState(m_).page_body()).remaining(); }

Answer Page::download() { return finish(kStatusOk, kContentKindText); }

namespace {

constexpr uint64_t kDecimalDigitsMax = 20;  // a sign and 19 digits

// The number in decimal at `at`; answers the bytes written.
uint64_t write_decimal(const Memory& m, uint64_t at, int64_t number) {
  char digits[kDecimalDigitsMax];
  uint64_t k = kDecimalDigitsMax;
  const bool negative = number < 0;
  // In unsigned arithmetic, so that the smallest number negates too.
  uint64_t v = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  do {
    digits[--k] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) digits[--k] = '-';
  m.copy_in(at, digits + k, kDecimalDigitsMax - k);
  return kDecimalDigitsMax - k;
}

}  // namespace

Bytes Page::join(std::initializer_list<Piece> pieces) {
  // The first pass sizes the arena take: texts and bytes exactly, each number at its widest of 20.
  // The answer's length is what was written, so the take may end in unused bytes: {"/edit?id=",
  // Decimal{7}} takes 29 and answers 10.
  uint64_t most = 0;
  for (const Piece& piece : pieces) {
    if (piece.kind_ == Piece::Kind::kText) most += piece.text_.size();
    if (piece.kind_ == Piece::Kind::kBytes) most += piece.bytes_.length;
    if (piece.kind_ == Piece::Kind::kNumber) most += kDecimalDigitsMax;
  }
  const uint64_t at = arena_take(m_, most);
  uint64_t n = 0;
  for (const Piece& piece : pieces) {
    if (piece.kind_ == Piece::Kind::kText) {
      m_.copy_in(at + n, piece.text_.data(), piece.text_.size());
      n += piece.text_.size();
    } else if (piece.kind_ == Piece::Kind::kBytes) {
      m_.move(at + n, piece.bytes_.address, piece.bytes_.length);
      n += piece.bytes_.length;
    } else {
      n += write_decimal(m_, at + n, piece.number_);
    }
  }
  return {at, n};
}

Bytes Page::new_token() {
  constexpr uint64_t kTokenHex = 64;
  const uint64_t at = arena_take(m_, kTokenHex);
  new_random_token(m_, at);
  return {at, kTokenHex};
}

void Page::log(std::string_view text, int64_t number) {
  // The constant text is copied into the arena because log_event takes an address and length in
  // the memory.
  const Bytes copy = arena_copy(m_, text);
  log_event(m_, copy.address, copy.length, number);
}

// -1 makes the line carry no number, as for a negative number in the other log.
void Page::log(Bytes text) { log_event(m_, text.address, text.length, -1); }

void Page::console(Bytes line) { console_line(m_, line.address, line.length); }

bool Page::password_matches(const Text& password, Bytes stored_hash) {
  return verify_password(m_, password.address, password.length, stored_hash.address, stored_hash.length) == 1;
}

Bytes Page::password_hash(const Text& password) {
  // The place is sized as the whole crypto reply; the answer's length is the one hash_password
  // returned.
  const uint64_t hash = arena_take(m_, contract::kServiceCalls.crypto_reply.size);
  const int64_t length = hash_password(m_, password.address, password.length, hash);
  return {hash, static_cast<uint64_t>(length)};
}

void Page::bind(const Text& text) {
  // Binding a value that did not fit its reader, or was not text, would
  // store an empty text in place of what the user sent.
  if (text.refused()) raise_fault(FaultCode::kBounds);
  query_bind_text(m_, text.bytes());
}

}  // namespace vh::web
