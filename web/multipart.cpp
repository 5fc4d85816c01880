#include "web/multipart.hpp"

#include <cstring>
#include <limits>

#include "core/bytes.hpp"
#include "core/utf8.hpp"
#include "web/session.hpp"
#include "web/validate.hpp"

namespace vh::web {
namespace {

using W = StateWord;

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
constexpr std::string_view kBoundaryParameter = "boundary=";
constexpr std::string_view kDisposition = "content-disposition";
constexpr std::string_view kNameParameter = "name";
constexpr std::string_view kFileNameParameter = "filename";
constexpr uint64_t kCsrfTokenBytes = 64;

bool is_space(uint8_t b) { return b == ' ' || b == '\t'; }

bool equal_ignore_case(const uint8_t* p, uint64_t n, std::string_view lower) {
  if (n != lower.size()) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (ascii_to_lower(p[i]) != static_cast<uint8_t>(lower[i])) return false;
  return true;
}

// The body and the boundary as raw bytes, their ranges checked once.
class Scan {
 public:
  Scan(const Memory& m, Bytes body, Bytes boundary)
      : at_(body.address), p_(m.bytes(body.address, body.length)), n_(body.length),
        b_(m.bytes(boundary.address, boundary.length)), bn_(boundary.length) {}

  uint64_t size() const { return n_; }
  Bytes span(uint64_t from, uint64_t to) const { return {at_ + from, to - from}; }
  const uint8_t* data() const { return p_; }

  // Where the part after the dash-boundary at `dash` ("--" and the
  // boundary) begins: the CR of the CR LF that ends its line. kNone when the
  // bytes there are no delimiter line, or are the last one ("--" follows).
  uint64_t part_after(uint64_t dash, bool* last) const {
    *last = false;
    if (!holds(dash, "--") || !holds_boundary(dash + 2)) return kNone;
    uint64_t i = dash + 2 + bn_;
    if (holds(i, "--")) {
      *last = true;
      return kNone;
    }
    while (i < n_ && is_space(p_[i])) ++i;
    return holds(i, "\r\n") ? i : kNone;
  }

  // The CR of the first delimiter (CR LF "--" boundary, on a line of its own
  // or the last one) at or after `from`; the body's length when none.
  uint64_t next_delimiter(uint64_t from) const {
    while (from < n_) {
      const void* cr = std::memchr(p_ + from, '\r', n_ - from);
      if (cr == nullptr) return n_;
      const uint64_t i = static_cast<uint64_t>(static_cast<const uint8_t*>(cr) - p_);
      bool last = false;
      if (holds(i + 1, "\n") && (part_after(i + 2, &last) != kNone || last)) return i;
      from = i + 1;
    }
    return n_;
  }

  // The dash-boundary that opens the first part: at the body's start, or
  // after the first CR LF of a preamble; kNone when the body has none.
  uint64_t first_dash() const {
    bool last = false;
    if (part_after(0, &last) != kNone || last) return 0;
    const uint64_t d = next_delimiter(0);
    return d == n_ ? kNone : d + 2;
  }

  // The first CR LF CR LF that lies wholly in [from, to); kNone when none.
  uint64_t blank_line(uint64_t from, uint64_t to) const {
    for (uint64_t i = from; i + 4 <= to; ++i)
      if (p_[i] == '\r' && std::memcmp(p_ + i, "\r\n\r\n", 4) == 0) return i;
    return kNone;
  }

 private:
  bool holds(uint64_t i, std::string_view text) const {
    return i <= n_ && text.size() <= n_ - i && std::memcmp(p_ + i, text.data(), text.size()) == 0;
  }
  bool holds_boundary(uint64_t i) const { return i <= n_ && bn_ <= n_ - i && std::memcmp(p_ + i, b_, bn_) == 0; }

  uint64_t at_;
  const uint8_t* p_;
  uint64_t n_;
  const uint8_t* b_;
  uint64_t bn_;
};

// The name and file name parameters of one Content-Disposition line [i, end).
struct Disposition {
  bool has_name = false;
  uint64_t name_from = 0, name_to = 0;
  uint64_t file_from = 0, file_to = 0;
};

// Reads "; param=value" pieces after the disposition type; a value is a
// quoted string (up to the next double quote) or a token. The first of each
// parameter counts. Stops at a quoted value without its closing quote.
void read_parameters(const uint8_t* p, uint64_t i, uint64_t end, Disposition* d) {
  while (i < end && p[i] != ';') ++i;
  bool has_file = false;
  while (i < end) {
    ++i;  // the ";"
    while (i < end && is_space(p[i])) ++i;
    const uint64_t key = i;
    while (i < end && p[i] != '=' && p[i] != ';' && !is_space(p[i])) ++i;
    const uint64_t key_end = i;
    while (i < end && is_space(p[i])) ++i;
    if (i >= end || p[i] != '=') {
      while (i < end && p[i] != ';') ++i;
      continue;
    }
    ++i;
    while (i < end && is_space(p[i])) ++i;
    uint64_t from = i, to = i;
    if (i < end && p[i] == '"') {
      from = ++i;
      while (i < end && p[i] != '"') ++i;
      if (i >= end) return;
      to = i++;
    } else {
      while (i < end && p[i] != ';' && !is_space(p[i])) ++i;
      to = i;
    }
    if (!d->has_name && equal_ignore_case(p + key, key_end - key, kNameParameter)) {
      d->has_name = true;
      d->name_from = from;
      d->name_to = to;
    } else if (!has_file && equal_ignore_case(p + key, key_end - key, kFileNameParameter)) {
      has_file = true;
      d->file_from = from;
      d->file_to = to;
    }
    while (i < end && p[i] != ';') ++i;
  }
}

// The parameters of the first Content-Disposition line of the header lines
// [from, to), each line ending in CR LF.
Disposition read_disposition(const uint8_t* p, uint64_t from, uint64_t to) {
  Disposition d;
  for (uint64_t line = from; line < to;) {
    uint64_t end = line;
    while (end < to && p[end] != '\r') ++end;
    uint64_t colon = line;
    while (colon < end && p[colon] != ':') ++colon;
    if (colon < end && equal_ignore_case(p + line, colon - line, kDisposition)) {
      read_parameters(p, colon + 1, end, &d);
      return d;
    }
    line = end + 2;
  }
  return d;
}

void keep_spans(const Memory& m, const MultipartPart& part) {
  const RequestState s(m);
  s.set_word(W::kMultipartValueAddress, part.value.address);
  s.set_word(W::kMultipartValueLength, part.value.length);
  s.set_word(W::kMultipartFileNameAddress, part.file_name.address);
  s.set_word(W::kMultipartFileNameLength, part.file_name.length);
}

}  // namespace

Bytes multipart_boundary_in(const Memory& m, Bytes content_type) {
  const uint8_t* p = m.bytes(content_type.address, content_type.length);
  bool found = false;
  const uint64_t at = raw_find_subrange(p, content_type.length, reinterpret_cast<const uint8_t*>(kBoundaryParameter.data()),
                                        kBoundaryParameter.size(), &found);
  if (!found) return {};
  uint64_t from = at + kBoundaryParameter.size();
  if (from < content_type.length && p[from] == '"') ++from;
  uint64_t to = from;
  while (to < content_type.length && p[to] != ';' && p[to] != '"' && p[to] != ' ') ++to;
  return {content_type.address + from, to - from};
}

MultipartPart multipart_part_in(const Memory& m, Bytes body, Bytes boundary, std::string_view name) {
  if (boundary.length == 0) return {};
  const Scan s(m, body, boundary);
  for (uint64_t dash = s.first_dash(); dash != kNone;) {
    bool last = false;
    const uint64_t part = s.part_after(dash, &last);
    if (part == kNone) return {};
    const uint64_t next = s.next_delimiter(part);
    const uint64_t blank = s.blank_line(part, next);
    if (blank != kNone) {
      const Disposition d = read_disposition(s.data(), part + 2, blank + 2);
      if (d.has_name && d.name_to - d.name_from == name.size() &&
          std::memcmp(s.data() + d.name_from, name.data(), name.size()) == 0)
        return {true, s.span(blank + 4, next), s.span(d.file_from, d.file_to)};
    }
    if (next == s.size()) return {};
    dash = next + 2;
  }
  return {};
}

int64_t parse_record_id(const uint8_t* text, uint64_t length) {
  if (length == 0) return 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (uint64_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    const uint64_t digit = text[i] - '0';
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return static_cast<int64_t>(value);
}

uint64_t multipart_boundary(const Memory& m) {
  const RequestState s(m);
  s.set_word(W::kMultipartBoundaryLength, 0);
  Bytes content_type;
  if (!request_header(m, "content-type", &content_type)) return 0;
  const Bytes boundary = multipart_boundary_in(m, content_type);
  s.set_word(W::kMultipartBoundaryAddress, boundary.address);
  s.set_word(W::kMultipartBoundaryLength, boundary.length);
  return boundary.length;
}

MultipartPart multipart_find_part(const Memory& m, std::string_view name) {
  const RequestState s(m);
  const Bytes boundary{s.word(W::kMultipartBoundaryAddress), s.word(W::kMultipartBoundaryLength)};
  const MultipartPart part = multipart_part_in(m, request_body(m), boundary, name);
  keep_spans(m, part);
  return part;
}

Text multipart_text(const Memory& m, std::string_view name, uint64_t capacity) {
  const MultipartPart part = multipart_find_part(m, name);
  if (!part.found) return {};
  const uint64_t dest = arena_take(m, capacity);
  if (part.value.length > capacity) return {dest, 0, FieldState::kTooLong};
  if (utf8_is_well_formed(m, part.value.address, part.value.length) != 1) return {dest, 0, FieldState::kNotText};
  m.move(dest, part.value.address, part.value.length);
  return {dest, part.value.length, FieldState::kOk};
}

int64_t multipart_id(const Memory& m, std::string_view name) {
  const MultipartPart part = multipart_find_part(m, name);
  if (!part.found) return 0;
  return parse_record_id(m.bytes(part.value.address, part.value.length), part.value.length);
}

int64_t multipart_csrf_ok(const Memory& m) {
  if (!origin_is_own(m)) return 0;
  const MultipartPart part = multipart_find_part(m, "csrf");
  if (!part.found || part.value.length != kCsrfTokenBytes) return 0;
  return text_equals(m, part.value, csrf_token());
}

}  // namespace vh::web
