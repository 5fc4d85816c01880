// A built-in statement catalog: one block of constant data, generated at build
// time from host/sql/ (the statements, their entries, the parameter names and
// the schema script).
#pragma once

#include <cstdint>

namespace vh::host::db {

// One statement's entry at the start of the block, 16 bytes, little-endian.
inline constexpr uint32_t kCatalogEntrySize = 16;
inline constexpr uint32_t kEntryTextOffset = 0;
inline constexpr uint32_t kEntryParameterCount = 4;
inline constexpr uint32_t kEntryRowIdFlag = 8;
inline constexpr uint32_t kEntryTextLength = 12;
// Each parameter name ("$p0", "$p1", ...) is NUL-filled to one 8-byte slot.
inline constexpr uint32_t kParameterNameSlot = 8;

struct CatalogBlock {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t entry_count;
  uint32_t names_offset;   // the parameter-name table
  uint32_t name_slots;     // as many as the largest parameter count
  uint32_t schema_offset;  // the NUL-terminated schema script
};

struct CatalogEntry {
  uint32_t text_offset;
  uint32_t parameter_count;
  uint32_t row_id_flag;
  uint32_t text_length;
};

inline uint32_t catalog_u32(const CatalogBlock& c, uint32_t at) {
  const uint8_t* p = c.bytes + at;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline CatalogEntry catalog_entry(const CatalogBlock& c, uint32_t index) {
  uint32_t at = index * kCatalogEntrySize;
  return {catalog_u32(c, at + kEntryTextOffset), catalog_u32(c, at + kEntryParameterCount),
          catalog_u32(c, at + kEntryRowIdFlag), catalog_u32(c, at + kEntryTextLength)};
}

inline const char* catalog_text(const CatalogBlock& c, uint32_t offset) {
  return reinterpret_cast<const char*>(c.bytes + offset);
}

// The catalogs built into the program: read (channel 5) and write (channel 6).
extern const CatalogBlock kReadCatalog;
extern const CatalogBlock kWriteCatalog;

}  // namespace vh::host::db
