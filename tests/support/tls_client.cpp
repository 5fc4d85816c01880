/*
 * The TLS client: connect opens a loopback TCP socket with receive and send time-outs, handshake
 * puts a TLS session on it, and send, receive_all and the closing calls work on that pair. ctx_
 * lives as long as the object, while close frees ssl_ and fd_. Because connect calls close first,
 * one object can make one connection after another. client_hello needs no socket: it uses a
 * context of its own and memory BIOs.
 */
#include "support/tls_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vh::test {

TlsClient::TlsClient() {
  ctx_ = SSL_CTX_new(TLS_client_method());
  // With no verification, a handshake succeeds whatever certificate the server shows.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
}

TlsClient::~TlsClient() {
  close();
  SSL_CTX_free(ctx_);
}

bool TlsClient::connect(int port) {
  close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // 120'000 ms gives {120 s, 0 µs}. The same bound holds for each receive and each send.
  timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool TlsClient::handshake(SSL_SESSION* session) {
  if (fd_ < 0 || ctx_ == nullptr) return false;
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  if (session != nullptr) SSL_set_session(ssl_, session);
  bool ok = SSL_connect(ssl_) == 1;
  // OpenSSL's error queue is per thread, and clearing it keeps this handshake's errors from being
  // read by a later SSL_get_error.
  ERR_clear_error();
  return ok;
}

bool TlsClient::send(std::string_view bytes) {
  if (ssl_ == nullptr) return false;
  // An empty send succeeds without calling SSL_write.
  bool ok = bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
                                 static_cast<int>(bytes.size());
  ERR_clear_error();
  return ok;
}

std::string TlsClient::receive_all(size_t max) {
  std::string got;
  if (ssl_ == nullptr) return got;
  char chunk[16'384];
  // The bound is checked before each read, so the result can pass max by up to one chunk less a
  // byte. For example, max 1 may answer 16'384 bytes.
  while (got.size() < max) {
    int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n <= 0) {
      // Only a clean close_notify gives SSL_ERROR_ZERO_RETURN. A reset, an EOF or a time-out
      // leaves the flag false.
      saw_close_notify_ = SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
      break;
    }
    got.append(chunk, static_cast<size_t>(n));
  }
  ERR_clear_error();
  return got;
}

void TlsClient::send_close_notify() {
  if (ssl_ != nullptr) SSL_shutdown(ssl_);
}

void TlsClient::vanish() {
  if (fd_ >= 0) {
    // Linger on with zero time makes close send a reset rather than a FIN. The socket is closed
    // before SSL_free, so no close_notify goes out.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
}

void TlsClient::close() {
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TlsClient::send_raw(std::string_view bytes) {
  // MSG_NOSIGNAL turns a send to a closed peer into an error rather than SIGPIPE.
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(bytes.size());
}

bool TlsClient::resumed() const { return ssl_ != nullptr && SSL_session_reused(ssl_) == 1; }

SSL_SESSION* TlsClient::take_session() const {
  return ssl_ != nullptr ? SSL_get1_session(ssl_) : nullptr;
}

std::string TlsClient::peer_certificate_der() const {
  if (ssl_ == nullptr) return {};
  X509* cert = SSL_get1_peer_certificate(ssl_);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)) : "";
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

std::string TlsClient::protocol() const { return ssl_ != nullptr ? SSL_get_version(ssl_) : ""; }

void TlsClient::set_versions(int min_version, int max_version) {
  // The library's own client refuses versions below TLS 1.2 at its default
  // security level; a test that asks for them wants them really offered.
  if (min_version < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx_, 0);
  SSL_CTX_set_min_proto_version(ctx_, min_version);
  SSL_CTX_set_max_proto_version(ctx_, max_version);
}

void TlsClient::set_tls12_suites(const std::string& suites) {
  SSL_CTX_set_cipher_list(ctx_, suites.c_str());
}

std::string TlsClient::client_hello() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  // The input BIO is empty, so SSL_connect stops once its hello is in the output BIO.
  SSL_connect(ssl);  // wants the server's answer, after writing its hello
  char* data = nullptr;
  long n = BIO_get_mem_data(out, &data);
  std::string hello = n > 0 ? std::string(data, static_cast<size_t>(n)) : "";
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return hello;
}

}  // namespace vh::test
