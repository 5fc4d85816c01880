// The head of one HTTP/1.1 message and the strict request-head parser.
//
// An HttpMessage record is 16 little-endian words at an 8-byte-aligned place,
// followed by a caller-sized array of header slots (name span, value span).
// The parser copies nothing: every part it finds is a span into the caller's
// bytes. Each rule a head breaks is recorded as an HttpParseError; only the
// first one stays until the next init.
//
// found_out, ok_out and complete_out are offsets of one byte that receives 1
// or 0; out_span is the offset of a ByteSpan record.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kHttpMessageFixedWords = 16;
inline constexpr uint64_t kHttpHeaderFieldWords = 4;
// The longest line content (before its CR LF) the parser takes.
inline constexpr uint64_t kHttpMaxLineContent = 8'000;

inline constexpr uint64_t http_message_size(uint64_t header_capacity) {
  return 8 * (kHttpMessageFixedWords + kHttpHeaderFieldWords * header_capacity);
}

enum HttpParseError : uint64_t {
  kHttpErrorNone = 0,
  kHttpErrorIncomplete = 1,
  kHttpErrorBareLineFeed = 2,
  kHttpErrorStrayCarriageReturn = 3,
  kHttpErrorRequestLineShape = 4,
  kHttpErrorEmptyRequestLinePart = 5,
  kHttpErrorLineTooLong = 6,
  kHttpErrorTooManyHeaders = 7,
  kHttpErrorNoColon = 8,
  kHttpErrorCharacterNotAllowed = 9,
  kHttpErrorFoldedLine = 10,
  kHttpErrorEmptyHeaderName = 11,
  kHttpErrorConflictingContentLength = 12,
  kHttpErrorBadContentLength = 13,
  kHttpErrorContentLengthOverflow = 14,
  kHttpErrorBadValueCharacter = 17,
  // The version is not "HTTP/", a digit, "." and a digit.
  kHttpErrorVersionShape = 18,
};

// A typed view over an HttpMessage record's fixed words.
class HttpMessageView {
 public:
  enum Word : uint64_t {
    kKind = 0,
    kHeaderCapacity = 1,
    kHeaderCount = 2,
    kPart1 = 3,  // method: address, length
    kPart2 = 5,  // request target
    kPart3 = 7,  // protocol version
    kHeadEnd = 10,
    kError = 11,
    kScratch = 12,
  };

  HttpMessageView(const Memory& m, uint64_t msg) : m_(m), at_(msg) {
    m_.bytes(at_, 8 * kHttpMessageFixedWords);
  }
  uint64_t get(Word w) const { return m_.load_u64(at_ + 8 * w); }
  void set(Word w, uint64_t v) const { m_.store_u64(at_ + 8 * w, v); }
  uint64_t word_address(Word w) const { return at_ + 8 * w; }
  uint64_t scratch() const { return word_address(kScratch); }
  uint64_t slots() const { return at_ + 8 * kHttpMessageFixedWords; }

 private:
  const Memory& m_;
  uint64_t at_;
};

// Character classes of the parser and the head writer.
inline constexpr bool http_is_visible(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
inline constexpr bool http_is_value_char(uint8_t b) { return b == 0x09 || (b >= 0x20 && b <= 0x7E); }
inline constexpr bool http_is_ows(uint8_t b) { return b == 0x20 || b == 0x09; }
bool raw_all_visible(const uint8_t* p, uint64_t len);
bool raw_all_value_chars(const uint8_t* p, uint64_t len);
uint64_t http_all_visible(const Memory& m, uint64_t ptr, uint64_t len);
uint64_t http_all_value_chars(const Memory& m, uint64_t ptr, uint64_t len);
uint64_t http_count_leading_ows(const Memory& m, uint64_t ptr, uint64_t len);
uint64_t http_count_trailing_ows(const Memory& m, uint64_t ptr, uint64_t len);

// A request line (its bytes before CR LF) as RFC 9112 shapes it: method, SP,
// target, SP, version, each part one or more visible ASCII bytes, and the
// version "HTTP/", a digit, "." and a digit. Which methods, targets and
// versions are served is the caller's decision. The parts are offsets into
// the line; they mean something only when error is kHttpErrorNone.
struct HttpRequestLine {
  uint64_t error = kHttpErrorNone;  // the first rule it breaks: 4, 5, 9 or 18
  uint64_t method_length = 0;
  uint64_t target_start = 0, target_length = 0;
  uint64_t version_start = 0;
  uint8_t major = 0;  // the version's first digit, as a number
};
HttpRequestLine http_split_request_line(const uint8_t* line, uint64_t length);

// A region treated as an array of ByteSpan records (two words each).
void span_array_set(const Memory& m, uint64_t base, uint64_t i, uint64_t address, uint64_t length);
uint64_t span_array_address(const Memory& m, uint64_t base, uint64_t i);
uint64_t span_array_length(const Memory& m, uint64_t base, uint64_t i);

uint64_t http_message_init(const Memory& m, uint64_t msg, uint64_t header_capacity);
uint64_t http_message_record_error(const Memory& m, uint64_t msg, uint64_t code);

uint64_t http_read_line(const Memory& m, uint64_t text, uint64_t len, uint64_t msg);
uint64_t http_parse_request_head(const Memory& m, uint64_t text, uint64_t len, uint64_t msg,
                                 uint64_t complete_out);
uint64_t http_parse_headers(const Memory& m, uint64_t text, uint64_t len, uint64_t msg,
                            uint64_t complete_out);

uint64_t http_request_method(const Memory& m, uint64_t msg, uint64_t out_span);
uint64_t http_request_target(const Memory& m, uint64_t msg, uint64_t out_span);
uint64_t http_message_head_length(const Memory& m, uint64_t msg);
uint64_t http_message_error(const Memory& m, uint64_t msg);
uint64_t http_message_kind(const Memory& m, uint64_t msg);
uint64_t http_message_header_capacity(const Memory& m, uint64_t msg);
uint64_t http_message_header_count(const Memory& m, uint64_t msg);
uint64_t http_message_headers(const Memory& m, uint64_t msg);

uint64_t http_message_find_header(const Memory& m, uint64_t msg, uint64_t name, uint64_t name_len,
                                  uint64_t out_span, uint64_t found_out);
uint64_t http_content_length(const Memory& m, uint64_t msg, uint64_t found_out);
uint64_t http_is_content_length_name(const Memory& m, uint64_t name, uint64_t len);
uint64_t http_parse_decimal_i64(const Memory& m, uint64_t text, uint64_t len, uint64_t msg);

}  // namespace vh
