// The small interface through which the host layer reaches the operating
// system. Everything here is implemented once per platform (posix/ today); the
// channel logic above it is written against this interface only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vh::platform {

// ---- Process -------------------------------------------------------------------

// Makes the process robust before anything else runs: a peer that goes away
// never raises a signal, and a closed standard handle (input, output, error) is
// replaced by the null device so that no later file or socket takes its number.
// Memory the process frees is kept for its next use rather than handed back.
void prepare_process();

// Standard handles: 0 the standard output, 1 the standard input.
// False when the handle was closed when the process started.
bool console_available(int handle);
// Count written, or -1.
int64_t console_write(int handle, const void* bytes, uint32_t length);
// Count read; 0 when the other end of a pipe is closed; -1 on any other failure.
int64_t console_read(int handle, void* buffer, uint32_t capacity);

// The folder that holds the program, and its base name without extension.
// Both are empty when they cannot be found.
const char* program_folder();
const char* program_base_name();

// Ends the process at once with the exit code.
[[noreturn]] void exit_process(int code);

// Zero-fills the range with stores the compiler keeps even when the bytes are
// never read again: for buffers that held what a client sent.
void wipe(void* bytes, size_t length);

// ---- The main thread's stack ------------------------------------------------------

// The main thread's stack grows down from its top, as far as the stack limit
// in force when it grows (the soft limit; the hard limit bounds how far the
// process may raise that).
struct StackLimits {
  // The address just past the stack's highest byte, as the system names it
  // or as the highest string it put on the stack bounds it; 0 when unknown.
  uint64_t top;
  uint64_t soft;   // bytes the stack may take from its top, UINT64_MAX for no limit
  uint64_t hard;   // the most the soft limit may be raised to, UINT64_MAX for none
};
inline constexpr uint64_t kNoStackLimit = UINT64_MAX;
StackLimits stack_limits();
// Raises the soft limit to bytes (at most the hard limit; kNoStackLimit for
// none); false when the system refused.
bool stack_raise_soft_limit(uint64_t bytes);

// Zero-fills the stack from limit up to the caller's frame: what the frames
// that ran below the caller and returned (or unwound) left there. Nothing
// at or above the caller's frame and nothing below limit is written. A limit
// of 0, or one not below the caller, wipes nothing. Answers the end of what
// it zero-filled, just under its own frame (every byte from limit up to there
// is zero once it returns), or 0 when it wiped nothing.
uintptr_t wipe_stack_below_caller(uintptr_t limit);

// ---- Clock, environment, randomness ----------------------------------------------

// UTC as 100-nanosecond intervals since 1601-01-01 00:00 UTC.
uint64_t clock_ticks();

// Reads an environment variable as the units the platform holds it in (UTF-16
// units on Windows, bytes on POSIX). Answers the number of units (the value's length), 0 when unset or
// empty; copies at most capacity units to out.
size_t env_get_units(const char* name, uint16_t* out, size_t capacity);

// Fills the range from the system's cryptographic generator; false on failure.
bool random_fill(void* out, size_t length);

// ---- Sockets -----------------------------------------------------------------

using Socket = int64_t;
inline constexpr Socket kNoSocket = -1;

// A TCP listener on 127.0.0.1 at the port (0: any free port), address reuse on.
Socket tcp_listen_loopback(uint16_t port, int backlog);
// The bound port in host order, or -1.
int32_t socket_local_port(Socket s);
// 1 readable, 0 time-out, -1 failure.
int socket_wait_readable(Socket s, int timeout_ms);
Socket socket_accept(Socket listener);
void socket_set_timeouts(Socket s, int milliseconds);
// Count received; 0 on end of stream, time-out or failure.
int64_t socket_recv(Socket s, void* buffer, size_t capacity);
// Count sent, or -1 on failure; never raises a signal.
int64_t socket_send(Socket s, const void* bytes, size_t length);
void socket_close(Socket s);

// ---- Files and folders ---------------------------------------------------------
// The system calls behind the file calls that a test may make fail go through
// one table of the platform's (posix/file_syscalls.hpp), as SQLite's file
// systems keep theirs; the program never changes it.

// Reserves one zero-filled block for the host's own state, never freed; null
// when it cannot be had.
void* reserve_state_block(size_t bytes);

using Folder = int64_t;
inline constexpr Folder kNoFolder = -1;
using File = int64_t;
inline constexpr File kNoFile = -1;

// Opens an existing folder by its full path.
Folder folder_open(const char* path);
// Creates each missing level of relative ('/' between levels) under root and
// opens the last one. owner_only makes the levels it creates readable by their
// owner alone. kNoFolder when a level cannot be made or is not a real folder
// (a link to one counts as not).
Folder folder_make(const char* root, const char* relative, bool owner_only);
void folder_close(Folder folder);
// Calls visit once for every entry of the folder but "." and ".."; false when
// the folder cannot be read.
using FolderVisitor = void (*)(void* context, const char* name, size_t length);
bool folder_scan(Folder folder, FolderVisitor visit, void* context);
// Makes the folder's entries (a rename into it) durable.
bool folder_sync(Folder folder);

// True when the path leads to this very folder (the same file on the same
// device); false when it leads to another entry or to none (the folder was
// renamed away, replaced or deleted since it was opened), or cannot be
// looked at.
bool folder_is_at(Folder folder, const char* path);

// Names below are single entries of the folder, never paths. Only regular
// files count: a link, folder, FIFO or device under the name is absent.
enum class FileLookup { kFound, kAbsent, kFailed };
// kFound and the size when the name is a regular file; kAbsent when the
// folder has no entry of that name, or holds no regular file under it;
// kFailed when the folder could not be asked.
FileLookup file_lookup(Folder folder, const char* name, uint64_t* size);
// True and the size when the name is a regular file (file_lookup found it).
bool file_size(Folder folder, const char* name, uint64_t* size);
// Opens a regular file for reading, never following a link and never
// waiting on a FIFO or device.
FileLookup file_open_read(Folder folder, const char* name, File* file, uint64_t* size);
// False unless exactly length bytes were read.
bool file_read_exact(File file, void* buffer, uint64_t length);

// What a call that adds to the disk did: done; refused for want of space
// (the file system is full, or its owner's quota on it is reached), which
// passes once room is made; or failed in any other way. Like FileLookup, no
// outcome is folded into another.
enum class FileWrite { kDone, kNoRoom, kFailed };
// Creates a new file for writing into *file; kFailed when the name exists
// in any form.
FileWrite file_create_new(Folder folder, const char* name, File* file);
FileWrite file_write_all(File file, const void* bytes, uint64_t length);
// Flushes the file's data to the device.
FileWrite file_flush(File file);
void file_close(File file);
// Removes a file (never a folder).
bool file_remove(Folder folder, const char* name);
// Moves from onto to in one step, replacing whatever file to named.
FileWrite file_replace(Folder folder, const char* from, const char* to);

// Takes an exclusive lock on the file (created, readable by its owner alone,
// when missing) that lasts while the answered handle stays open; the system
// releases it when the process ends, however it ends. kNoFile with
// *held_elsewhere set when another holder has it, kNoFile alone when the file
// cannot be had.
File file_lock_exclusive(Folder folder, const char* name, bool* held_elsewhere);

}  // namespace vh::platform
