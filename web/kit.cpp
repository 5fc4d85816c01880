#include "web/kit.hpp"

#include "core/buffer.hpp"
#include "core/bytes.hpp"

namespace vh {
namespace {

constexpr std::string_view kStyleOpen = "<style>";
constexpr std::string_view kStyleClose = "</style>";
constexpr std::string_view kScriptOpen = "<script>";
constexpr std::string_view kScriptClose = "</script>";

// Appends text when it fits; clears the ok byte when it does not and never
// sets it, so that one failure anywhere in an element stays visible at its end.
void append_or_clear(const Memory& m, uint64_t buf, std::string_view text, uint64_t ok) {
  if (text.size() > buffer_remaining(m, buf)) {
    m.store_u8(ok, 0);
    return;
  }
  const uint64_t length = buffer_length(m, buf);
  m.copy_in(buffer_data(m, buf) + length, text.data(), text.size());
  buffer_set_length(m, buf, length + text.size());
}

// Sets the ok byte, notes the mark, writes the element and keeps it whole or
// takes it out.
template <typename Write>
uint64_t emit_element(const Memory& m, uint64_t buf, uint64_t ok, Write write) {
  m.store_u8(ok, 1);
  const uint64_t mark = buffer_length(m, buf);
  write();
  return kit_commit_or_rollback(m, buf, mark, ok);
}

}  // namespace

void write_kit_stylesheet(const Memory& m, uint64_t buf, std::string_view extra_css, uint64_t ok) {
  bool found = false;
  raw_find_byte(reinterpret_cast<const uint8_t*>(extra_css.data()), extra_css.size(), '<', &found);
  if (found) m.store_u8(ok, 0);
  append_or_clear(m, buf, kStyleOpen, ok);
  append_or_clear(m, buf, assets::kKitStylesheet, ok);
  if (!extra_css.empty()) {
    // The all-or-nothing append sets the ok byte to its own outcome; AND the
    // earlier outcome back in so an earlier failure stays.
    const uint8_t kept = m.load_u8(ok);
    buffer_append_raw(m, buf, extra_css.data(), extra_css.size(), ok);
    ok_flag_and(m, ok, kept);
  }
  append_or_clear(m, buf, kStyleClose, ok);
}

uint64_t emit_kit_stylesheet(const Memory& m, uint64_t buf, std::string_view extra_css, uint64_t ok) {
  return emit_element(m, buf, ok, [&] { write_kit_stylesheet(m, buf, extra_css, ok); });
}

uint64_t kit_commit_or_rollback(const Memory& m, uint64_t buf, uint64_t mark, uint64_t ok) {
  if (m.load_u8(ok) != 0) return buffer_length(m, buf) - mark;
  buffer_set_length(m, buf, mark);
  return 0;
}

void write_kit_script(const Memory& m, uint64_t buf, uint64_t ok) {
  append_or_clear(m, buf, kScriptOpen, ok);
  append_or_clear(m, buf, assets::kPageScript, ok);
  append_or_clear(m, buf, kScriptClose, ok);
}

uint64_t emit_kit_script(const Memory& m, uint64_t buf, uint64_t ok) {
  return emit_element(m, buf, ok, [&] { write_kit_script(m, buf, ok); });
}

}  // namespace vh
