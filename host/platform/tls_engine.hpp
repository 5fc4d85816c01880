// The TLS library behind the network channel, reached only through this
// interface. The library never touches a socket: the channel code receives
// ciphertext and hands it in, and takes out the ciphertext the library wants
// sent. The server credentials (a self-signed certificate for 127.0.0.1 and its
// persisted RSA key) are prepared once by tls_credentials_setup.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vh::platform {

// Reuses the persisted key and its certificate when they still belong
// together, else makes and stores a new pair; then prepares the server
// credentials. base_name names the key ("App-" + base name) and the folder of
// the certificate file. False when no credentials could be had.
bool tls_credentials_setup(const char* base_name);

// One server session over one connection.
struct TlsSession;

enum class TlsStep {
  kDone,        // the operation completed
  kNeedsInput,  // more ciphertext is needed before it can go on
  kClosed,      // the peer ended the TLS stream (close_notify)
  kFailed,      // the session cannot go on
};

// A session for a freshly accepted connection, or null (no credentials, or no memory).
TlsSession* tls_session_new();
void tls_session_free(TlsSession* s);

// Hands received ciphertext to the session; false when it could not take it.
bool tls_session_feed(TlsSession* s, const uint8_t* bytes, size_t length);
// Takes up to capacity bytes of ciphertext the session wants sent; 0 when none.
size_t tls_session_take_output(TlsSession* s, uint8_t* out, size_t capacity);

// One handshake step on the ciphertext handed in so far.
TlsStep tls_session_handshake(TlsSession* s);
// Decrypts the next record into out: kDone with *count set (0 for a record
// without plaintext), or why nothing was delivered.
TlsStep tls_session_read(TlsSession* s, uint8_t* out, size_t capacity, size_t* count);
// Seals bytes (at most one record's worth) as output to take; false on failure.
bool tls_session_write(TlsSession* s, const uint8_t* bytes, size_t length);
// Queues the close_notify as output to take.
void tls_session_shutdown(TlsSession* s);

}  // namespace vh::platform
