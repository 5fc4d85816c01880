// The host layer's state and its two calls.
#pragma once

#include <cstdint>

#include "host/api/host_api.hpp"

namespace vh::host {

// Binds the host calls to a working memory (done once by the process entry; the
// tests bind their own). Resets every channel's state.
void attach_memory(uint8_t* base, uint64_t size);

// True when [p, p + length) lies wholly inside the attached working memory.
bool range_in_memory(const uint8_t* p, uint64_t length);

int64_t host_write(uint64_t channel, const uint8_t* bytes, uint64_t length, uint64_t offset);
int64_t host_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t offset);

const HostCallTable* call_table();

// Network channel (channel 2).
int64_t network_write(const uint8_t* bytes, uint64_t length);
int64_t network_read(uint8_t* buffer, uint64_t capacity);
void network_reset();
// The network-deadline channel (channel 15): the open connection's receive
// deadline in ClockTicks. A write of one word moves it (0 when no connection
// is open, -1 for another length); a read gives it (0 with no connection).
int64_t network_deadline_write(const uint8_t* bytes, uint64_t length);
int64_t network_deadline_read(uint8_t* buffer, uint64_t capacity);

// The listener's connection half, for the TLS layer: the open connection (the
// next client once it connects, blocking), or kNoConnection; and its end.
int64_t connection_accept();
void connection_end();
// How long the next receive on the open connection may wait, in milliseconds:
// up to its deadline, and never more than one socket time-out; 0 once the
// deadline has passed or when no connection is open.
int connection_receive_wait_ms();
inline constexpr int64_t kNoConnection = -1;

// The TLS layer over the network channel's connection.
// Runs the certificate and key set-up once at process start and writes the
// outcome into the TLS state word of the attached memory.
void tls_start();
bool tls_ready();
// Count of plaintext bytes delivered (1 to n), 0 when the peer ended the
// stream or the connection, -1 on failure.
int64_t tls_read(uint8_t* buffer, uint64_t n);
// n when every byte went out as records, -1 on failure.
int64_t tls_write(const uint8_t* bytes, uint64_t n);
// Ends the open connection (with a close_notify after a handshake); answers 0.
int64_t tls_close();
// Drops the open connection's TLS state without a word to the peer.
void tls_connection_reset();

// The attached working memory, for the one word the host writes on its own.
uint8_t* memory_base();

// ---- The application's stack ----------------------------------------------------

// Below the application's stack limit the stack keeps this much more room:
// for the host's own frames (the database engine's, the TLS library's) when
// the application calls it from its deepest frame.
inline constexpr uint64_t kStackBelowLimitBytes = 262'144;
// What the process asks of the stack limit is rounded up to whole pages.
inline constexpr uint64_t kStackLimitUnitBytes = 4'096;
// Makes sure the main thread's stack can grow as deep as the application
// and the host's frames below it reach, raising the soft stack limit when
// the hard one allows. When it cannot, writes the refusal (the lead, the KiB
// needed, the middle, the KiB the limit allows, the tail and CR LF) to the
// console and answers false; the process then ends with kExitStackTooSmall.
bool make_stack_room();
inline constexpr const char* kStackMessageLead = "This program needs a stack of at least ";
inline constexpr const char* kStackMessageMiddle = " KiB, and its stack limit allows ";
inline constexpr const char* kStackMessageTail =
    " KiB, so it did not start. Raise the stack limit (ulimit -s) and start it again.";
// The application's stack limit, as handed to it: what the stack channel
// wipes down to (nothing while it is 0).
void set_application_stack_limit(uintptr_t limit);
// The stack channel (channel 16): a write of length 0 zero-fills the stack
// below the caller's frames down to the application's stack limit and
// answers 0; any other length answers -1.
int64_t stack_write(uint64_t length);

}  // namespace vh::host
