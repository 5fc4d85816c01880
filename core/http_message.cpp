/*
 * Parses a request head in the working memory into a message record of words plus an array of
 * 16-byte address and length spans. http_message_init zeroes the fixed words and sets the header
 * capacity; http_parse_request_head takes lines through http_read_line, splits the request line
 * into three spans and hands the rest to http_parse_headers, which stores a name span and a value
 * span per header until the blank line. Every failure goes through http_message_record_error,
 * which keeps the first code, and the lookups read the stored spans rather than copies.
 */
#include "core/http_message.hpp"

#include <string_view>

#include "core/buffer.hpp"
#include "core/bytes.hpp"

namespace vh {
namespace {

using W = HttpMessageView::Word;

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kSP = 0x20;

// The largest value whose tenfold plus a digit can still be a signed 64-bit value.
constexpr uint64_t kDecimalI64Guard = 922'337'203'685'477'580;
// 2^63 - 1 ends in 7, so the guard followed by this digit is the largest value accepted.
constexpr uint8_t kDecimalI64LastDigit = 7;

// A version is "HTTP/", a digit, "." and a digit (RFC 9112, 2.3); the name
// is case-sensitive.
constexpr std::string_view kVersionName = "HTTP/";
// Offsets inside "HTTP/1.1": major digit at 5, dot at 6, minor digit at 7, eight bytes in all.
constexpr uint64_t kVersionMajorAt = kVersionName.size();
constexpr uint64_t kVersionDotAt = kVersionMajorAt + 1;
constexpr uint64_t kVersionMinorAt = kVersionDotAt + 1;
constexpr uint64_t kVersionLength = kVersionMinorAt + 1;

constexpr char kContentLengthLower[] = "content-length";
// sizeof counts the terminating NUL, so the name length is 14.
constexpr uint64_t kContentLengthNameLength = sizeof kContentLengthLower - 1;

void store_flag(const Memory& m, uint64_t out, bool v) { m.store_u8(out, v ? 1 : 0); }

bool is_version(const uint8_t* v, uint64_t n) {
  // The length test comes first, so the five-byte comparison never reads past the version.
  return n == kVersionLength && std::string_view(reinterpret_cast<const char*>(v), kVersionName.size()) == kVersionName &&
         ascii_is_digit(v[kVersionMajorAt]) && v[kVersionDotAt] == '.' && ascii_is_digit(v[kVersionMinorAt]);
}

// The request-line parts, in message words.
uint64_t request_part(const Memory& m, uint64_t msg, W part, uint64_t out_span) {
  HttpMessageView v(m, msg);
  ByteSpanView out(m, out_span);
  // Kind 1 is set only after a request line parsed; before that the span is zeroed and 0 answered.
  if (v.get(W::kKind) != 1) {
    out.set(0, 0);
    return 0;
  }
  uint64_t len = v.get(static_cast<W>(part + 1));
  out.set(v.get(part), len);
  return len;
}

}  // namespace

bool raw_all_visible(const uint8_t* p, uint64_t len) {
  for (uint64_t i = 0; i < len; ++i)
    if (!http_is_visible(p[i])) return false;
  return true;
}

bool raw_all_value_chars(const uint8_t* p, uint64_t len) {
  for (uint64_t i = 0; i < len; ++i)
    if (!http_is_value_char(p[i])) return false;
  return true;
}

uint64_t http_all_visible(const Memory& m, uint64_t ptr, uint64_t len) {
  return raw_all_visible(m.bytes(ptr, len), len) ? 1 : 0;
}

uint64_t http_all_value_chars(const Memory& m, uint64_t ptr, uint64_t len) {
  return raw_all_value_chars(m.bytes(ptr, len), len) ? 1 : 0;
}

uint64_t http_count_leading_ows(const Memory& m, uint64_t ptr, uint64_t len) {
  const uint8_t* p = m.bytes(ptr, len);
  uint64_t n = 0;
  while (n < len && http_is_ows(p[n])) ++n;
  return n;
}

uint64_t http_count_trailing_ows(const Memory& m, uint64_t ptr, uint64_t len) {
  const uint8_t* p = m.bytes(ptr, len);
  uint64_t n = 0;
  while (n < len && http_is_ows(p[len - 1 - n])) ++n;
  return n;
}

// Entry i sits 16 * i bytes from base, address then length; headers use entry 2i for the name and
// 2i + 1 for the value.
void span_array_set(const Memory& m, uint64_t base, uint64_t i, uint64_t address, uint64_t length) {
  m.store_u64(base + 16 * i, address);
  m.store_u64(base + 16 * i + 8, length);
}
uint64_t span_array_address(const Memory& m, uint64_t base, uint64_t i) {
  return m.load_u64(base + 16 * i);
}
uint64_t span_array_length(const Memory& m, uint64_t base, uint64_t i) {
  return m.load_u64(base + 16 * i + 8);
}

uint64_t http_message_init(const Memory& m, uint64_t msg, uint64_t header_capacity) {
  // Only the fixed words are cleared, so kind, error, header count and head end all start at 0;
  // the slots are written as headers arrive.
  m.fill(msg, 8 * kHttpMessageFixedWords, 0);
  HttpMessageView(m, msg).set(W::kHeaderCapacity, header_capacity);
  return header_capacity;
}

uint64_t http_message_record_error(const Memory& m, uint64_t msg, uint64_t code) {
  HttpMessageView v(m, msg);
  // The first recorded error wins; a later code is answered but not stored.
  if (v.get(W::kError) == 0) v.set(W::kError, code);
  return code;
}

// Answers the line length with its CR LF, or 0 after recording why; "GET / HTTP/1.1\r\n" has 14
// content bytes and answers 16, and a bare "\r\n" answers 2.
uint64_t http_read_line(const Memory& m, uint64_t text, uint64_t len, uint64_t msg) {
  if (len == 0) {
    http_message_record_error(m, msg, kHttpErrorIncomplete);
    return 0;
  }
  const uint8_t* p = m.bytes(text, len);
  bool found = false;
  uint64_t lf = raw_find_byte(p, len, kLF, &found);
  if (!found) {
    http_message_record_error(m, msg, kHttpErrorIncomplete);
    return 0;
  }
  // An LF at offset 0 or after any byte but CR is refused as a bare line feed.
  if (lf == 0 || p[lf - 1] != kCR) {
    http_message_record_error(m, msg, kHttpErrorBareLineFeed);
    return 0;
  }
  uint64_t content = lf - 1;
  if (content > kHttpMaxLineContent) {
    http_message_record_error(m, msg, kHttpErrorLineTooLong);
    return 0;
  }
  // Any CR before the final CR LF is refused, after the length limit has been tested.
  raw_find_byte(p, content, kCR, &found);
  if (found) {
    http_message_record_error(m, msg, kHttpErrorStrayCarriageReturn);
    return 0;
  }
  return content + 2;
}

// For "GET /a HTTP/1.1": sp1 is 3, the second search starts at 4 and finds offset 2, so sp2 is 6,
// giving method 0..3, target 4..6 and an eight-byte version from 7.
HttpRequestLine http_split_request_line(const uint8_t* p, uint64_t length) {
  HttpRequestLine line;
  // Exactly two spaces: a first, a second, and none after the second.
  bool found = false, third = false;
  const uint64_t sp1 = raw_find_byte(p, length, kSP, &found);
  uint64_t sp2 = 0;
  if (found) sp2 = sp1 + 1 + raw_find_byte(p + sp1 + 1, length - sp1 - 1, kSP, &found);
  if (found) raw_find_byte(p + sp2 + 1, length - sp2 - 1, kSP, &third);
  if (!found || third) {
    line.error = kHttpErrorRequestLineShape;
    return line;
  }
  line.method_length = sp1;
  line.target_start = sp1 + 1;
  line.target_length = sp2 - sp1 - 1;
  line.version_start = sp2 + 1;
  const uint8_t* version = p + line.version_start;
  const uint64_t version_length = length - line.version_start;
  // The tests run in this order and the first that fails sets the error, so an empty part is
  // reported before a bad character or version shape.
  if (line.method_length == 0 || line.target_length == 0 || version_length == 0)
    line.error = kHttpErrorEmptyRequestLinePart;
  else if (!raw_all_visible(p, line.method_length) || !raw_all_visible(p + line.target_start, line.target_length) ||
           !raw_all_visible(version, version_length))
    line.error = kHttpErrorCharacterNotAllowed;
  else if (!is_version(version, version_length))
    line.error = kHttpErrorVersionShape;
  if (line.error != kHttpErrorNone) return line;
  // Only the major digit is kept; the minor digit is checked but not stored.
  line.major = static_cast<uint8_t>(version[kVersionMajorAt] - '0');
  return line;
}

uint64_t http_parse_request_head(const Memory& m, uint64_t text, uint64_t len, uint64_t msg,
                                 uint64_t complete_out) {
  HttpMessageView v(m, msg);
  bool complete = false;
  uint64_t consumed = 0;
  const uint64_t line = http_read_line(m, text, len, msg);
  if (line != 0) {
    const uint64_t content = line - 2;
    const HttpRequestLine parts = http_split_request_line(m.bytes(text, line), content);
    if (parts.error != kHttpErrorNone) {
      http_message_record_error(m, msg, parts.error);
    } else {
      v.set(W::kKind, 1);
      // The spans hold absolute addresses into text; the version runs from its start to the end of
      // the line content.
      v.set(W::kPart1, text);
      v.set(static_cast<W>(W::kPart1 + 1), parts.method_length);
      v.set(W::kPart2, text + parts.target_start);
      v.set(static_cast<W>(W::kPart2 + 1), parts.target_length);
      v.set(W::kPart3, text + parts.version_start);
      v.set(static_cast<W>(W::kPart3 + 1), content - parts.version_start);
      consumed = line;
      consumed += http_parse_headers(m, text + line, len - line, msg, complete_out);
      complete = m.load_u8(complete_out) == 1;
    }
  }
  // A failed request line leaves consumed 0 and the flag 0.
  store_flag(m, complete_out, complete);
  return consumed;
}

uint64_t http_parse_headers(const Memory& m, uint64_t text, uint64_t len, uint64_t msg,
                            uint64_t complete_out) {
  HttpMessageView v(m, msg);
  const uint64_t capacity = v.get(W::kHeaderCapacity);
  // The count starts from the stored word, so headers are appended after any already recorded.
  uint64_t count = v.get(W::kHeaderCount);
  const uint64_t slots = v.slots();
  bool complete = false;
  uint64_t consumed = 0;
  for (;;) {
    uint64_t at = text + consumed;
    // A line without its CR LF, or with any other line error, stops the loop with the error
    // already recorded.
    uint64_t line = http_read_line(m, at, len - consumed, msg);
    if (line == 0) break;
    // A line of just CR LF ends the head; kHeadEnd stores the address just past it.
    if (line == 2) {
      consumed += 2;
      v.set(W::kHeadEnd, text + consumed);
      complete = true;
      break;
    }
    const uint8_t* p = m.bytes(at, line);
    uint64_t content = line - 2;
    // A line opening with OWS would continue the previous one and is refused; line is at least 3
    // here, so p[0] exists.
    if (http_is_ows(p[0])) {
      http_message_record_error(m, msg, kHttpErrorFoldedLine);
      break;
    }
    bool found = false;
    // Only the first colon splits; later colons stay in the value.
    uint64_t colon = raw_find_byte(p, content, ':', &found);
    if (!found) {
      http_message_record_error(m, msg, kHttpErrorNoColon);
      break;
    }
    if (colon == 0) {
      http_message_record_error(m, msg, kHttpErrorEmptyHeaderName);
      break;
    }
    if (!raw_all_visible(p, colon)) {
      http_message_record_error(m, msg, kHttpErrorCharacterNotAllowed);
      break;
    }
    uint64_t value = colon + 1;
    // OWS on both sides of the value is trimmed: "Host:  a b \r\n" gives the value "a b", and a
    // value of only OWS becomes empty.
    uint64_t value_len = content - value;
    while (value_len > 0 && http_is_ows(p[value])) ++value, --value_len;
    while (value_len > 0 && http_is_ows(p[value + value_len - 1])) --value_len;
    if (!raw_all_value_chars(p + value, value_len)) {
      http_message_record_error(m, msg, kHttpErrorBadValueCharacter);
      break;
    }
    // Capacity is tested only after the line proved well formed, so a bad line reports its own
    // error even when the array is full.
    if (count == capacity) {
      http_message_record_error(m, msg, kHttpErrorTooManyHeaders);
      break;
    }
    span_array_set(m, slots, 2 * count, at, colon);
    span_array_set(m, slots, 2 * count + 1, at + value, value_len);
    ++count;
    // The count is stored per header and consumed moves past accepted lines only, so after an
    // error earlier headers stay and consumed ends at the failing line.
    v.set(W::kHeaderCount, count);
    consumed += line;
  }
  store_flag(m, complete_out, complete);
  return consumed;
}

uint64_t http_request_method(const Memory& m, uint64_t msg, uint64_t out_span) {
  return request_part(m, msg, W::kPart1, out_span);
}
uint64_t http_request_target(const Memory& m, uint64_t msg, uint64_t out_span) {
  return request_part(m, msg, W::kPart2, out_span);
}
uint64_t http_message_head_length(const Memory& m, uint64_t msg) {
  // Answers the stored head-end word, the address past the blank line, or 0 while the head is not
  // complete.
  return HttpMessageView(m, msg).get(W::kHeadEnd);
}
uint64_t http_message_error(const Memory& m, uint64_t msg) {
  return HttpMessageView(m, msg).get(W::kError);
}
uint64_t http_message_kind(const Memory& m, uint64_t msg) {
  return HttpMessageView(m, msg).get(W::kKind);
}
uint64_t http_message_header_capacity(const Memory& m, uint64_t msg) {
  return HttpMessageView(m, msg).get(W::kHeaderCapacity);
}
uint64_t http_message_header_count(const Memory& m, uint64_t msg) {
  return HttpMessageView(m, msg).get(W::kHeaderCount);
}
uint64_t http_message_headers(const Memory& m, uint64_t msg) {
  return HttpMessageView(m, msg).slots();
}

// Names compare ignoring case; the first match answers its index and value span, and no match
// answers the count with an empty span.
uint64_t http_message_find_header(const Memory& m, uint64_t msg, uint64_t name, uint64_t name_len,
                                  uint64_t out_span, uint64_t found_out) {
  HttpMessageView v(m, msg);
  const uint64_t count = v.get(W::kHeaderCount);
  const uint64_t slots = v.slots();
  ByteSpanView out(m, out_span);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t n = span_array_address(m, slots, 2 * i);
    uint64_t n_len = span_array_length(m, slots, 2 * i);
    if (bytes_equal_ignore_case(m, n, n_len, name, name_len)) {
      out.set(span_array_address(m, slots, 2 * i + 1), span_array_length(m, slots, 2 * i + 1));
      store_flag(m, found_out, true);
      return i;
    }
  }
  out.set(0, 0);
  store_flag(m, found_out, false);
  return count;
}

uint64_t http_is_content_length_name(const Memory& m, uint64_t name, uint64_t len) {
  // Any other length fails at once; a length of 14 then folds ASCII case and compares all bytes.
  if (len != kContentLengthNameLength) return 0;
  const uint8_t* p = m.bytes(name, len);
  // Every byte is compared; the differences are gathered, not stopped at.
  uint8_t diff = 0;
  for (uint64_t i = 0; i < len; ++i)
    diff |= static_cast<uint8_t>(ascii_to_lower(p[i]) ^ static_cast<uint8_t>(kContentLengthLower[i]));
  return diff == 0 ? 1 : 0;
}

// Scans every header: equal repeated Content-Length values are accepted, differing ones record a
// conflict, and any failure answers 0 with found cleared.
uint64_t http_content_length(const Memory& m, uint64_t msg, uint64_t found_out) {
  HttpMessageView v(m, msg);
  const uint64_t count = v.get(W::kHeaderCount);
  const uint64_t slots = v.slots();
  bool found = false;
  uint64_t value = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!http_is_content_length_name(m, span_array_address(m, slots, 2 * i),
                                     span_array_length(m, slots, 2 * i)))
      continue;
    uint64_t parsed = http_parse_decimal_i64(m, span_array_address(m, slots, 2 * i + 1),
                                             span_array_length(m, slots, 2 * i + 1), msg);
    // This reads the message's error word, so an error recorded before the call also ends the scan
    // with nothing found.
    if (v.get(W::kError) != 0) {
      found = false;
      value = 0;
      break;
    }
    if (!found) {
      found = true;
      value = parsed;
    } else if (parsed != value) {
      http_message_record_error(m, msg, kHttpErrorConflictingContentLength);
      found = false;
      value = 0;
      break;
    }
  }
  store_flag(m, found_out, found);
  return value;
}

// Accepts only ASCII digits, no sign or spaces, leading zeros allowed; an empty value is a bad
// Content-Length.
uint64_t http_parse_decimal_i64(const Memory& m, uint64_t text, uint64_t len, uint64_t msg) {
  if (len == 0) {
    http_message_record_error(m, msg, kHttpErrorBadContentLength);
    return 0;
  }
  const uint8_t* p = m.bytes(text, len);
  uint64_t value = 0;
  for (uint64_t i = 0; i < len; ++i) {
    if (!ascii_is_digit(p[i])) {
      http_message_record_error(m, msg, kHttpErrorBadContentLength);
      return 0;
    }
    uint8_t d = static_cast<uint8_t>(p[i] - '0');
    // Tested before multiplying: at the guard, digit 7 gives 9223372036854775807 and digit 8 is
    // refused as overflow.
    if (value > kDecimalI64Guard || (value == kDecimalI64Guard && d > kDecimalI64LastDigit)) {
      http_message_record_error(m, msg, kHttpErrorContentLengthOverflow);
      return 0;
    }
    value = value * 10 + d;
  }
  return value;
}

}  // namespace vh
