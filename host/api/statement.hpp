// A statement of the built-in catalogs, as the layers above the host name it:
// by catalog (its type), index and counts, never by a bare number. The names
// themselves are generated from the catalogs' marker lines
// (host/api/statements.hpp).
#pragma once

#include <cstdint>

#include "host/api/query_records.hpp"

namespace vh {

// A statement of the read catalog (channel 5): every row it answers has
// `columns` cells.
struct ReadStatement {
  uint64_t index;
  uint64_t parameters;
  uint64_t columns;
};

// A statement of the write catalog (channel 6): it answers one row of
// kWriteResultColumns cells, the rows changed and the new row id.
struct WriteStatement {
  uint64_t index;
  uint64_t parameters;
  static constexpr uint64_t columns = kWriteResultColumns;
};

}  // namespace vh
