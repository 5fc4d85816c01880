// The database bridge: the only way from the application to the two database
// channels. The exec half checks a QueryRequest against the bridge's limits,
// seals every parameter bound for an encrypted column and writes the
// rewritten request to the channel; the result half reads the QueryResult,
// opens every encrypted cell, checks the cell limits and copies the result to
// the caller. A refused request or an unopenable value gives the caller the
// failure result {3, 0, 0}; nothing half-done ever reaches the application.
#pragma once

#include <cstdint>

#include "core/memory.hpp"
#include "host/api/catalog_bounds.hpp"
#include "host/api/query_records.hpp"

namespace vh {

inline constexpr uint64_t kCatalogRead = 0;
inline constexpr uint64_t kCatalogWrite = 1;

inline constexpr uint64_t kBridgeMaxParameters = 64;
inline constexpr uint64_t kBridgeMaxText = 4'096;          // a text parameter, plain or encrypted
inline constexpr uint64_t kBridgeMaxPlainCell = 4'096;
inline constexpr uint64_t kBridgeMaxStoredCell = 5'600;    // an encrypted value as stored
// A statement that reads a sealed value as stored gives it as two plain
// cells, its first kSealedHalfCharsMax characters and then the rest: the
// first must fit a plain cell, and the rest, of the longest sealed value, is
// no longer than the first.
static_assert(kSealedHalfCharsMax <= kBridgeMaxPlainCell);
static_assert(2 * kSealedHalfCharsMax >= kBridgeMaxStoredCell);
inline constexpr uint64_t kBridgeMaxReplyCell = kQueryResultBytesMax;
// The failure result {3, 0, 0}: a result head and no cells.
inline constexpr uint64_t kFailureResultSize = kQueryResultHeadBytes;

// Exec half: the caller's length when the statement ran (status 0), else the
// channel's answer (0 for host statuses 1 to 3), 0 when the bridge refused.
int64_t db_exec(const Memory& m, uint64_t channel, uint64_t request, uint64_t length, uint64_t catalog,
                uint64_t area);
// Result half: bytes written to dest; 0 when the channel had nothing; -1 when
// dest cannot hold what the bridge has to write.
int64_t db_read_result(const Memory& m, uint64_t channel, uint64_t dest, uint64_t capacity, uint64_t catalog,
                       uint64_t area);

// The same, with a negative result turned into abort_trap.
int64_t db_exec_or_abort(const Memory& m, uint64_t channel, uint64_t request, uint64_t length, uint64_t catalog,
                         uint64_t area);
int64_t db_read_result_or_abort(const Memory& m, uint64_t channel, uint64_t dest, uint64_t capacity,
                                uint64_t catalog, uint64_t area);

// Fault code 1, or 4 when the stack limit has already been passed.
[[noreturn]] void abort_trap(const Memory& m);

// One host_write; a negative answer is fault 3. Answers stated when the channel
// took the whole range, else the channel's answer.
int64_t channel_write_exact(const Memory& m, uint64_t channel, uint64_t at, uint64_t length, uint64_t stated);
// Zeroes the first `written` bytes of dest; then -1 when capacity is below 24,
// else the failure result {3, 0, 0} and 24.
int64_t write_error_result(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t written);
// Copies the reply unchanged, or -1 when capacity is below its length.
int64_t copy_raw_result(const Memory& m, uint64_t dest, uint64_t capacity, uint64_t reply, uint64_t length);
// After a failed cell: clears the crypto scratch and the `written` bytes of
// dest, then answers -1 for lack of room, else the failure result.
int64_t finish_failed_result(const Memory& m, uint64_t area, uint64_t dest, uint64_t capacity, uint64_t written,
                             bool lack_of_room);
// Clears the crypto window's input, output and name fields.
void wipe_field_scratch(const Memory& m, uint64_t area);

}  // namespace vh
