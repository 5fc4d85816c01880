// Every exit code of the process, in one table. The application's result
// becomes the exit code (its low 32 bits; Linux keeps the low 8 of those).
//
// Besides these: the index, counted from 1, of the first schedule whose cron
// text does not parse (never with the built-in schedule), and the connection
// count once the manifest's connection cap is reached (the built-in cap is 0,
// none, so the service runs until it is stopped or a fault ends it).
#pragma once

#include <cstdint>

namespace vh {

enum ExitCode : int64_t {
  // A fault outside any request or job ends the process with its code.
  kExitFaultBounds = 1,
  kExitFaultDivideByZero = 2,
  kExitFaultChannelFailed = 3,
  kExitFaultStackExhausted = 4,
  // VARNHOLT_DB_KEY is unset or neither 64 hex digits nor base64 of 32 bytes.
  kExitDatabaseKeyMissing = 1,
  // VARNHOLT_LOG_KEY is unset, empty, longer than 255 characters or not ASCII.
  kExitLogKeyMissing = 1,
  // The grant file is missing, is not the one the program was built with, or
  // is not the expected JSON.
  kExitGrantFileMissing = 3,
  kExitGrantFileAltered = 4,
  kExitGrantFileMalformed = 5,
  // The host could not set up TLS for the HTTPS address.
  kExitTlsNotReady = 6,
  // The host could not open the database file, or another copy of the program
  // runs on the same folder (the host ends the process itself).
  kExitDataFile = 7,
  // The console could not be written at start-up (standard output closed, or
  // a pipe nobody reads); once serving, a line it cannot take is dropped.
  kExitConsoleLost = 8,
  // The main thread's stack cannot be made deep enough for the application's
  // budget and the host's frames below it: the hard stack limit is lower.
  kExitStackTooSmall = 9,
};

}  // namespace vh
