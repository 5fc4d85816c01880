// The TLS server sessions on OpenSSL. Each session reads and writes memory
// buffers only; the channel code moves the ciphertext over the socket.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "host/platform/posix/tls_openssl.hpp"
#include "host/platform/tls_engine.hpp"

namespace vh::platform {
namespace {

constexpr unsigned char kSessionContext[] = "varnholt-server";
// TLS 1.2 suites: ephemeral ECDH key exchange with an AEAD cipher only, so no
// static RSA key exchange (no forward secrecy) and no CBC. TLS 1.3 keeps the
// library's suites, which are all of that kind.
constexpr char kTls12Suites[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

SSL_CTX* g_context = nullptr;

TlsStep step_of(SSL* ssl, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return TlsStep::kNeedsInput;
    case SSL_ERROR_ZERO_RETURN:
      return TlsStep::kClosed;
    default:
      return TlsStep::kFailed;
  }
}

}  // namespace

struct TlsSession {
  SSL* ssl;
  BIO* in;   // ciphertext received, owned by ssl
  BIO* out;  // ciphertext to send, owned by ssl
};

bool tls_openssl_use_credentials(X509* cert, EVP_PKEY* key) {
  SSL_CTX_free(g_context);
  g_context = nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return false;
  // TLS 1.2 and 1.3 only, no renegotiation; the suites above, and the
  // library's security level, refuse weak cryptography. Resumption keeps the
  // library's defaults: a server-side session cache and session tickets.
  bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(ctx, kTls12Suites) == 1 &&
            SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
            SSL_CTX_check_private_key(ctx) == 1 &&
            SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1) == 1;
  // The library cleanses its record buffer once the plaintext in it was
  // read, and when the session is freed: a request's bytes (a password among
  // them) do not stay in the heap after the connection.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CLEANSE_PLAINTEXT);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
  if (!ok) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return false;
  }
  g_context = ctx;
  return true;
}

TlsSession* tls_session_new() {
  if (g_context == nullptr) return nullptr;
  SSL* ssl = SSL_new(g_context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (ssl == nullptr || in == nullptr || out == nullptr) {
    SSL_free(ssl);
    BIO_free(in);
    BIO_free(out);
    return nullptr;
  }
  // An empty input buffer means "more is needed", never end of stream.
  BIO_set_mem_eof_return(in, -1);
  BIO_set_mem_eof_return(out, -1);
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  return new TlsSession{ssl, in, out};
}

void tls_session_free(TlsSession* s) {
  if (s == nullptr) return;
  SSL_free(s->ssl);
  delete s;
  ERR_clear_error();
}

bool tls_session_feed(TlsSession* s, const uint8_t* bytes, size_t length) {
  return BIO_write(s->in, bytes, static_cast<int>(length)) == static_cast<int>(length);
}

size_t tls_session_take_output(TlsSession* s, uint8_t* out, size_t capacity) {
  int n = BIO_read(s->out, out, static_cast<int>(capacity));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

TlsStep tls_session_handshake(TlsSession* s) {
  int r = SSL_do_handshake(s->ssl);
  if (r == 1) return TlsStep::kDone;
  TlsStep step = step_of(s->ssl, r);
  ERR_clear_error();
  // The stream cannot end before the handshake has.
  return step == TlsStep::kClosed ? TlsStep::kFailed : step;
}

TlsStep tls_session_read(TlsSession* s, uint8_t* out, size_t capacity, size_t* count) {
  *count = 0;
  int r = SSL_read(s->ssl, out, static_cast<int>(capacity));
  if (r > 0) {
    *count = static_cast<size_t>(r);
    return TlsStep::kDone;
  }
  TlsStep step = step_of(s->ssl, r);
  ERR_clear_error();
  return step;
}

bool tls_session_write(TlsSession* s, const uint8_t* bytes, size_t length) {
  int r = SSL_write(s->ssl, bytes, static_cast<int>(length));
  ERR_clear_error();
  return r == static_cast<int>(length);
}

void tls_session_shutdown(TlsSession* s) {
  SSL_shutdown(s->ssl);
  ERR_clear_error();
}

}  // namespace vh::platform
