// Bounds the statement catalogs are written with. A statement names a bound
// in braces ("{kSealedHalfCharsMax}") and the catalog generator writes its
// value in that place when it builds the catalog, so the statement and the
// code that holds it to its limits read one number.
#pragma once

#include <cstdint>
#include <string_view>

namespace vh {

// The statements that read a sealed column as stored (the fingerprints of
// the edit pages) give it as two cells, its first this many characters and
// then the rest, since a sealed value can be longer than a plain cell holds.
// Sealed text is ASCII, so its characters are bytes; the database bridge
// checks at compile time that both cells fit its bounds (db_bridge.hpp).
inline constexpr uint64_t kSealedHalfCharsMax = 2'800;

struct CatalogBound {
  std::string_view name;
  uint64_t value;
};
// Every bound a statement can name, by the name it is written under.
inline constexpr CatalogBound kCatalogBounds[] = {
    {"kSealedHalfCharsMax", kSealedHalfCharsMax},
};

}  // namespace vh
