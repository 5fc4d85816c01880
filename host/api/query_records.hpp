// QueryRequest and QueryResult: the records of the two database channels
// (5 read, 6 write), as both sides read and write them. Every word is a
// little-endian u64; every text is zero-filled to a multiple of 8 and its
// length word does not count the fill.
//
// A request: {statement index, parameter count, then per parameter {type,
// value}}, where an integer's value is the number, a null's is 0 and a text's
// is its length, its bytes following. Parameter i binds "$p" followed by i.
// A result: {status, rows, columns, then every cell row by row as {length,
// bytes}}; integers come as decimal text and NULL as an empty cell. A write
// answers one row of two cells: the rows it changed and, for an INSERT that
// added a row, the new row id (else 0). A failure answers {status, 0, 0}.
#pragma once

#include <cstdint>

namespace vh {

enum QueryParamType : uint64_t {
  kParamInteger = 0,
  kParamText = 1,
  kParamNull = 2,
};
enum QueryStatus : uint64_t {
  kQueryOk = 0,
  kQueryMalformed = 1,
  kQueryNoStatement = 2,
  kQueryFailed = 3,
};

// The statement index and parameter count words, before the parameters.
inline constexpr uint64_t kQueryRequestHeadBytes = 16;
// A parameter's type and value words, before a text's bytes.
inline constexpr uint64_t kQueryParamHeadBytes = 16;
// The status, row count and column count words, before the cells.
inline constexpr uint64_t kQueryResultHeadBytes = 24;
// A cell's length word, before its bytes.
inline constexpr uint64_t kQueryCellHeadBytes = 8;
inline constexpr uint64_t kQueryRowsMax = 512;
// A whole result, its head included.
inline constexpr uint64_t kQueryResultBytesMax = 1'048'576;
// The cells of a write's one row: changed rows, new row id.
inline constexpr uint64_t kWriteResultColumns = 2;

}  // namespace vh
