// The failing side of the file calls' seam (host/platform/posix/
// file_syscalls.hpp), as LevelDB's tests wrap its Env: a test makes one call
// of a kind fail as the system's own failure of it would, and the program's
// file functions answer as they do to the system. Linked into the test
// programs only; the program itself calls the system's entries alone.
#pragma once

#include <errno.h>

#include <cstdint>

namespace vh::test {

// The kinds of file and folder call, one per entry of the seam.
enum class FileCall {
  kLookup,      // file_lookup, file_size and file_open_read's first look
  kOpenRead,    // file_open_read's open
  kRead,        // file_read_exact
  kCreate,      // file_create_new
  kWrite,       // file_write_all
  kFlush,       // file_flush
  kRemove,      // file_remove
  kReplace,     // file_replace
  kFolderScan,  // folder_scan
  kFolderSync,  // folder_sync
};

// The nth call of the kind from now on (1: the next) fails once, with
// `error` as its errno: EIO, an I/O error, unless told (ENOSPC for a disk
// that has no room). A failing read or write moves the first half of its
// bytes before it fails, as a device that fails part way through does.
// Arming a kind again replaces what it was armed with; 0 disarms it.
void fail_file_call(FileCall kind, uint64_t nth, int error = EIO);
// Disarms every kind and puts the system's own calls back.
void fail_no_file_call();

}  // namespace vh::test
