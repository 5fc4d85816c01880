// A session as the sign-in writes it, for tests and benchmarks that put one
// straight into a database file: the token travels in the "sid" cookie, the
// row holds only its SHA-256 as lower-case hex.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <string>

#include "support/hex_text.hpp"

namespace vh::test {

inline std::string sha256_hex(const std::string& text) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  return to_hex(digest, sizeof digest);
}

// The INSERT of a session for the user whose token is `token`; expires is an
// SQL expression of a date-time.
inline std::string session_row_sql(const std::string& token, int64_t user_id,
                                   const std::string& expires = "datetime('now', '+1 day')") {
  return "INSERT INTO sessions (token_hash, user_id, expires) VALUES ('" + sha256_hex(token) + "', " +
         std::to_string(user_id) + ", " + expires + ")";
}

}  // namespace vh::test
