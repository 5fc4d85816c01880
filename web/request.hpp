// The request adapter: the framework's side of the RequestExchange. At the
// start of a request request_begin turns the exchange's request bytes into
// the RequestState (method, path, query, body) and lays the page body and
// the header-line buffers over the answer span; at the end response_finish
// writes the answer's body length, status, content kind and header block
// back into the exchange, or refuses the whole answer when anything of it
// overflowed. Beside them: the request's scratch arena and the header lookup.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/memory.hpp"
#include "web/request_state.hpp"

namespace vh::web {

// Bytes in the working memory: where they start and how many.
struct Bytes {
  uint64_t address = 0;
  uint64_t length = 0;
};

// 1 when the request can be routed; 0 when its head does not parse or its
// body runs past the request's end. Before anything else it clears what the
// request or job before it wrote (its answer, the arena, the stash and the
// query kit's areas, each as far as it was written), so no page's values
// outlive their answer.
int64_t request_begin(const Memory& m);

// The same start for a scheduled job, which has no request: what came before
// is cleared, the arena and the query kit start afresh, and the page buffers
// hold nothing (a job writes no page). A job then works through a Page like a
// handler.
void job_begin(const Memory& m);

// The application's entry after each request and job (the service calls it
// once the answer is sent and the connection closed, and once a job has
// ended): clears what the request or job wrote, as request_begin would, and
// leaves the records with nothing written, so that none of it waits in
// memory for the next request and the next begin finds nothing to clear.
void clear_written(const Memory& m);

// Appends "name: value" CR LF to the header lines, each piece whole or not at
// all; 1 when the whole line went in, else 0 and the overflow flag is set.
// Neither part is checked here: the service checks every line.
int64_t response_add_header(const Memory& m, std::string_view name, Bytes value);
int64_t response_add_header(const Memory& m, std::string_view name, std::string_view value);

// Records the answer in the exchange and answers 0; answers 3 and records
// nothing when the overflow flag is set. status 0 stands for 200; kind is a
// ContentKind.
int64_t response_finish(const Memory& m, int64_t status, int64_t kind);

// 1 when the request path is exactly these bytes.
bool path_equals(const Memory& m, std::string_view path);

Bytes request_path(const Memory& m);
Bytes request_query(const Memory& m);
Bytes request_body(const Memory& m);
// The protocol version of the request line ("HTTP/1.1").
Bytes request_version(const Memory& m);

// Sets the sticky overflow flag: the answer will be refused whole.
void set_overflow(const Memory& m);
bool overflowed(const Memory& m);

// The value of the request's first header of that name (ASCII case ignored);
// false when there is none.
bool request_header(const Memory& m, std::string_view name, Bytes* value);
// How many header lines of that name (ASCII case ignored) the request has.
uint64_t request_header_count(const Memory& m, std::string_view name);

// n bytes of the request's scratch arena, 8-byte aligned; running out of the
// arena is a fault (no request of the system comes near it).
uint64_t arena_take(const Memory& m, uint64_t n);
// A program constant copied into the arena.
Bytes arena_copy(const Memory& m, std::string_view text);

// The name copied into the one place from which the core routines read names
// (header, cookie and field names, fixed attribute values); answers its
// address. Each use overwrites the last. A name longer than the place is a fault.
uint64_t name_in_memory(const Memory& m, std::string_view name);

// Byte-wise equality of bytes in the memory and a constant.
bool bytes_equal(const Memory& m, Bytes bytes, std::string_view text);

}  // namespace vh::web
