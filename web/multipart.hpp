// The multipart form reader: the two upload forms arrive as
// "multipart/form-data" (RFC 7578 over RFC 2046). The reader finds the
// boundary in the request's Content-Type header and a part by its name, and
// hands the part's value and file name out as spans into the request body;
// only a text asked for is copied, into the request's arena.
//
// A part ends only at a delimiter: CR LF, "--" and the boundary, followed by
// "--" (the last one) or by spaces or tabs up to CR LF. So a file whose bytes
// hold the boundary text, even after CR LF "--", is never cut there. The
// part's name and file name are the "name" and "filename" parameters of its
// Content-Disposition header; nothing is decoded. Each search starts again at
// the body's first byte; the first part of a name wins. A body that lacks its
// last delimiter gives its last part the rest of the body.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/forms.hpp"
#include "web/request.hpp"

namespace vh::web {

// A part found by name: its value, and its file name (length 0 when the
// part names none); both point into the body.
struct MultipartPart {
  bool found = false;
  Bytes value;
  Bytes file_name;
};

// Over any text of the memory (the tests and the fuzz target call these).
// The boundary parameter of a Content-Type value: after the first
// "boundary=" (exact bytes), without an opening double quote, up to the first
// ";", double quote or space; length 0 when there is none.
Bytes multipart_boundary_in(const Memory& m, Bytes content_type);
// The first part of the body named exactly `name`.
MultipartPart multipart_part_in(const Memory& m, Bytes body, Bytes boundary, std::string_view name);
// A record id written as digits only (at least one; leading zeros allowed)
// whose value fits a signed 64-bit number; 0 for anything else ("1x2", "-1",
// " 1", the empty text, a number too large).
int64_t parse_record_id(const uint8_t* text, uint64_t length);

// Over the current request; the spans stay in the request state.
// Finds and keeps the boundary of the request's first Content-Type header;
// answers its length, 0 when there is none. Every call below needs it.
uint64_t multipart_boundary(const Memory& m);
// The first part of the request body of that name, its spans kept too.
MultipartPart multipart_find_part(const Memory& m, std::string_view name);
// The part's value copied into capacity bytes of the arena: absent when there
// is no such part, too long (length 0) when it holds more than capacity bytes,
// not text (length 0) when its bytes are not well-formed UTF-8.
Text multipart_text(const Memory& m, std::string_view name, uint64_t capacity);
// The part's value read strictly as a record id (parse_record_id); 0 when the
// part is absent or is not one.
int64_t multipart_id(const Memory& m, std::string_view name);
// 1 when the request's origin is the program's own and the part "csrf" is
// exactly the CsrfToken (64 bytes, compared without early exit; not decoded).
int64_t multipart_csrf_ok(const Memory& m);

}  // namespace vh::web
