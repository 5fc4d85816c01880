// The black-box tests' one way to talk to the running program: a TLS client
// connection on loopback.
#pragma once

#include <string>

#include "support/tls_client.hpp"

namespace vh::test {

// The scheme the program's address line names.
inline constexpr const char* kClientScheme = "https";

class ClientConnection {
 public:
  // Connects to 127.0.0.1:port and completes the handshake; false when that failed.
  bool open(int port) { return tls_.open(port); }
  bool send(const std::string& bytes) { return tls_.send(bytes); }
  // Tells the server nothing more will come, keeping the way back open.
  void finish_sending() { tls_.send_close_notify(); }
  // Everything the server sends until it closes (or the client's time-out).
  std::string read_all() { return tls_.receive_all(); }
  // Drops the connection at once, as a client that vanished.
  void vanish() { tls_.vanish(); }

 private:
  TlsClient tls_;
};

// One request on a fresh connection and the whole response.
std::string request_once(int port, const std::string& request);

}  // namespace vh::test
