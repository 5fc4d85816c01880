// Fields of query strings and URL-encoded form bodies: find a field by its
// key, take its raw value, and either percent-decode it (with "+" as a space)
// or read it as an unsigned decimal number.
//
// The text is pairs separated by "&"; a pair is key "=" value, the key being
// the bytes before the pair's first "=" (a pair without "=" is all key, with
// an empty value). Empty pairs are skipped. Keys compare as raw bytes,
// case-sensitively, without decoding; the first pair with the key wins.
// Every outcome is a status, never a fault; nothing is allocated.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

// The status byte of the form-field routines.
enum class FormFieldStatus : uint8_t {
  kAbsent = 0,
  kOk = 1,
  kMalformedEscape = 2,  // a "%" not followed by two hex digits
  kNoRoom = 3,           // the destination is too small or overlaps the source
  kNotANumber = 4,       // empty, a non-digit, or above 18446744073709551615
};

// Address of the first pair whose raw key equals the key, or the text's end.
uint64_t find_form_pair(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                        uint64_t key_len);
// Address and length of that pair's raw value (its end and 0 when it has no
// "="), found 1; 0 and found 0 when no pair has the key.
uint64_t form_value_start(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                          uint64_t key_len, uint64_t found_out);
uint64_t form_value_length(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                           uint64_t key_len, uint64_t found_out);

// The length the source decodes to, status 1; 0 and status 2 for a malformed escape.
uint64_t percent_decoded_length(const Memory& m, uint64_t src, uint64_t len,
                                uint64_t status_out);
// Decodes a form component ("+" as a space) into dst: the decoded length and
// status 1; on status 2 or 3 nothing is written and 0 is returned.
uint64_t decode_form_component(const Memory& m, uint64_t src, uint64_t len, uint64_t dst,
                               uint64_t cap, uint64_t status_out);
// Percent-decodes into dst, "+" as a space when plus_as_space is set: the bytes
// written, ok 1; nothing written and ok 0 on overlap, a malformed escape or too
// little room.
uint64_t percent_decode(const Memory& m, uint64_t src, uint64_t len, uint64_t dst, uint64_t cap,
                        bool plus_as_space, uint64_t ok_out);
// The field's value as an unsigned decimal number (escapes allowed, "+" is
// not a space): status 0, 1, 2 or 4, the value 0 unless the status is 1.
uint64_t form_value_as_u64(const Memory& m, uint64_t text, uint64_t len, uint64_t key,
                           uint64_t key_len, uint64_t status_out);

}  // namespace vh
