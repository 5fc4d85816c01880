#include "web/page.hpp"

#include "service/contract/service_calls.hpp"

namespace vh::web {

Text Page::remember(const TextField& field, Text text) {
  if (text.too_long() && too_long_label_.empty()) too_long_label_ = field.label;
  return text;
}

Text Page::form_text(const TextField& field) {
  return remember(field, web::form_text(m_, field.name, field.capacity));
}

Text Page::query_text(const TextField& field) {
  return remember(field, web::query_text(m_, field.name, field.capacity));
}

Bytes Page::keep(uint64_t row, uint64_t col) {
  const Bytes cell = result_cell(m_, row, col);
  const uint64_t at = arena_take(m_, cell.length);
  m_.move(at, cell.address, cell.length);
  return {at, cell.length};
}

void Page::list_unreadable() { html_list_unreadable(m_); }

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

void Page::log(std::string_view text, int64_t number) {
  const Bytes copy = arena_copy(m_, text);
  log_event(m_, copy.address, copy.length, number);
}

void Page::log(Bytes text) { log_event(m_, text.address, text.length, -1); }

void Page::console(Bytes line) { console_line(m_, line.address, line.length); }

void Page::bind(const Text& text) {
  // Binding a value that did not fit its reader would store an empty text in
  // place of what the user sent.
  if (text.too_long()) raise_fault(FaultCode::kBounds);
  query_bind_text(m_, text.bytes());
}

}  // namespace vh::web
