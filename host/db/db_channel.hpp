// The two database channels: 5 runs the read catalog on a read-only
// connection, 6 runs the write catalog on a read-write connection. Both work
// on one SQLite file, "data/Varnholt.sqlite" beside the program.
#pragma once

#include <cstdint>

#include "host/api/exit_codes.hpp"
#include "host/api/query_records.hpp"

namespace vh::host::db {

// Limits of both channels.
inline constexpr uint64_t kMaxTextParameter = 5'503;  // bytes of one text parameter
inline constexpr uint64_t kMaxCell = 5'503;           // bytes of one result cell
inline constexpr int kBusyTimeoutMs = 5'000;

// Where the database lives, relative to the program's folder.
inline constexpr const char* kDatabasePath = "data/Varnholt.sqlite";
// Written to the console (followed by CR LF) before the process ends with
// kExitDataFile when the database cannot be opened.
inline constexpr const char* kDataFileMessage =
    "This program could not open its data file, so it did not start. Its folder must be one it can write to.";
// Written instead when the file opened but the schema script failed on it
// (a lock held past the busy time-out, a name the script needs taken by
// something else): the sentence, then, when the engine gave its own words,
// the lead, those words and a full stop (then CR LF).
inline constexpr const char* kDataFileNotReadyMessage =
    "This program could not make its data file ready, so it did not start.";
inline constexpr const char* kEngineWordsLead = " The database engine said: ";
// The lock file beside the database that one running copy of the program
// holds; a second copy started on the same folder prints this sentence, with
// the folder between its two parts (then CR LF), and ends with kExitDataFile.
inline constexpr const char* kLockFileName = "Varnholt.lock";
inline constexpr const char* kSecondCopyMessageLead =
    "Another copy of this program is already running in the folder ";
inline constexpr const char* kSecondCopyMessageTail = ", so it did not start.";

// Reserves the state block of both channels (once) and sets both up, closed.
// False when the reservation failed; both channels then answer -1.
bool reserve_database_block();

// host_write / host_read on channel 5 or 6; the range is already checked.
int64_t database_write(uint64_t channel, const uint8_t* bytes, uint64_t length);
int64_t database_read(uint64_t channel, uint8_t* buffer, uint64_t capacity);

// For tests only: the folder that stands in for the program's folder, and a
// way to close both connections and let the folder's lock go (the channels
// then open again at their next use; the process entry closes them at its end).
void set_program_folder_for_tests(const char* folder);
void close_database();

}  // namespace vh::host::db
