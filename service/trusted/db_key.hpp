// The database key: read afresh from the key channel for every use, trimmed
// of blank bytes and decoded from 64 hex digits or base64 of 32 bytes into the
// crypto window; and the start-up check that refuses to run without one.
#pragma once

#include <cstdint>

#include "core/memory.hpp"

namespace vh {

inline constexpr uint64_t kDbKeySize = 32;
inline constexpr int64_t kDbKeyMissing = -1;
inline constexpr int64_t kDbKeyBlank = -2;
inline constexpr int64_t kDbKeyMalformed = -3;

// 1 for a byte trimmed from the ends of the key text (9 to 13 and 28 to 32).
uint8_t is_key_space(uint8_t byte);

// Reads the key channel into the window's key text and decodes it into the
// window's key field: 32, or kDbKeyMissing, kDbKeyBlank, kDbKeyMalformed. The
// key text is zeroed on every way out; the caller zeroes the key after use.
int64_t load_db_key(const Memory& window, uint64_t key_channel);

// Start-up: 0 when the key loads; otherwise the refusal line on the console
// and kExitDatabaseKeyMissing. The loaded key is zeroed at once.
int64_t check_database_key(const Memory& m, uint64_t console_channel);

}  // namespace vh
