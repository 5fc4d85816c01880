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

// ---- Clock, environment, randomness ----------------------------------------------

// UTC as 100-nanosecond intervals since 1601-01-01 00:00 UTC.
uint64_t clock_ticks();

// Reads an environment variable as UTF-16 units, as the Windows environment
// holds them. Answers the number of units (the value's length), 0 when unset or
// empty; copies at most capacity units to out.
size_t env_get_units(const char* name, uint16_t* out, size_t capacity);

// Fills the range from the system's cryptographic generator; false on failure.
bool random_fill(void* out, size_t length);

// ---- Files and memory -----------------------------------------------------------

// Creates one folder that only its owner may enter (mode 0700). False when it
// could not be created; an existing folder also answers false, which callers
// that only need the folder to exist may ignore.
bool create_private_folder(const char* path);

// Reserves a zero-filled, read-write block for the life of the process;
// nullptr when the reservation failed.
void* reserve_block(size_t bytes);

// Ends the process at once with the exit code.
[[noreturn]] void exit_process(int code);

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

}  // namespace vh::platform
