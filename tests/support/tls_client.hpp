// A small TLS client for tests: connects to 127.0.0.1, handshakes without
// verifying the server's certificate, sends, receives and closes. Every socket
// call is bounded by a time-out, so a silent server cannot hang a test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace vh::test {

class TlsClient {
 public:
  // Time-out of every receive and send, in milliseconds: a bound for a
  // server that hangs, not a time to meet. A loaded machine stretches the
  // program's silences many times over: with a busy loop on every core beside
  // other work (a load of 30 to 36 on 8 cores) the sanitized program was
  // silent for up to 6.3 s before it answered a 30 MiB upload (1.5 s without
  // the busy loops), and past 10 s at a like load.
  static constexpr int kTimeoutMs = 120'000;

  TlsClient();
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // A plain TCP connection to 127.0.0.1:port; false when it was refused.
  bool connect(int port);
  // The TLS handshake on the connection; resumes `session` when one is given.
  bool handshake(SSL_SESSION* session = nullptr);
  // connect + handshake.
  bool open(int port, SSL_SESSION* session = nullptr) { return connect(port) && handshake(session); }

  bool send(std::string_view bytes);
  // Plaintext until the server's close_notify, the connection's end, or max bytes.
  std::string receive_all(size_t max = 1 << 20);
  // True when the server's close_notify ended the stream (after receive_all).
  bool saw_close_notify() const { return saw_close_notify_; }
  // Sends the close_notify (when handshaken) and closes the socket.
  void close();
  // Sends the close_notify but keeps the connection for reading the answer.
  void send_close_notify();
  // Drops the connection at once with a reset, as a client that vanished.
  void vanish();

  // Raw bytes on the TCP connection, for clients that misbehave.
  bool send_raw(std::string_view bytes);
  int fd() const { return fd_; }

  bool resumed() const;
  // The session to resume next time (owned by the caller: SSL_SESSION_free).
  SSL_SESSION* take_session() const;
  // The server's certificate as DER, empty before a handshake.
  std::string peer_certificate_der() const;
  // The negotiated protocol name ("TLSv1.3"), empty before a handshake.
  std::string protocol() const;
  // Limits the protocol versions (OpenSSL's TLS1_x_VERSION numbers), before handshake.
  void set_versions(int min_version, int max_version);
  // Offers only these TLS 1.2 suites (OpenSSL's names, ":" between), before handshake.
  void set_tls12_suites(const std::string& suites);

  // The bytes of a ClientHello such as this client sends, for clients that
  // hand it over themselves, byte by byte.
  static std::string client_hello();

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool saw_close_notify_ = false;
};

}  // namespace vh::test
