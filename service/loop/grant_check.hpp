// The grant file check, first in the start-up: the grant file beside the
// program must be byte for byte the one the program was built with (its
// SHA-256 equals the built-in digest) and a JSON object with a "grants" list
// of text; its grants are then shown on the console. Nothing else is opened
// before it passes.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/exit_codes.hpp"

namespace vh {

// The store request's name may be at most this long.
inline constexpr uint64_t kGrantStoreNameMax = 120;

// 0 when the start-up may go on, else the exit code 3, 4 or 5 after its
// sentence; a file too large for the reply buffer is another file (4).
int64_t check_grants_at_startup(const Memory& m, uint64_t console_channel,
                                uint64_t own_folder_channel);

// Reads the file of the name record (length word, then the name) from the
// store into the reply buffer; answers the reply's length, 0 for a name over
// 120 bytes (no store call). A failed channel call is a fault.
uint64_t store_read_whole_file(const Memory& m, uint64_t store_channel, uint64_t name_record,
                               uint64_t reply, uint64_t capacity);
// The same, but a read the store refuses (a file too large for the buffer
// among other failures) answers -1; only a refused request is a fault.
int64_t store_try_read_whole_file(const Memory& m, uint64_t store_channel, uint64_t name_record,
                                  uint64_t reply, uint64_t capacity);

}  // namespace vh
