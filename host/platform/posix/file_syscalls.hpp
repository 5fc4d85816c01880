// The system calls behind the file and folder functions (files.cpp) that a
// test may make fail, one entry per kind of call, as SQLite's unix file
// system keeps its table of system calls. Each entry answers as the system
// call does: -1 (or null) with errno set when it fails. The file functions
// call through the table and turn errno into their own answers (an absent
// name, no room on the disk, a failure), so a test that replaces an entry
// sees the program answer as it would to the system's own failure.
//
// The program fills the table with the system's calls and never changes it;
// the failing side (counting calls, choosing which one fails and with which
// errno) belongs to the tests alone.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace vh::platform::posix {

struct FileSyscalls {
  // fstatat of a name in a folder, never following a link: file_lookup,
  // file_size and file_open_read's first look.
  int (*stat_at)(int folder, const char* name, struct stat* st);
  // openat of a regular file for reading, never following a link and never
  // waiting on a FIFO or device: file_open_read.
  int (*open_read_at)(int folder, const char* name);
  ssize_t (*read)(int file, void* buffer, size_t length);  // file_read_exact
  // openat of a new file for writing, only when the name is free: file_create_new.
  int (*create_at)(int folder, const char* name);
  ssize_t (*write)(int file, const void* bytes, size_t length);  // file_write_all
  int (*sync_file)(int file);                                     // file_flush (fsync)
  int (*remove_at)(int folder, const char* name);                 // file_remove (unlinkat)
  int (*rename_at)(int folder, const char* from, const char* to);  // file_replace (renameat)
  struct dirent* (*read_entry)(DIR* dir);                          // folder_scan (readdir)
  int (*sync_folder)(int folder);                                  // folder_sync (fsync)
};

// The table every file function calls through.
extern FileSyscalls g_file_syscalls;

}  // namespace vh::platform::posix
