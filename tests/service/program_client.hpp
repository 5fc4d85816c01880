// The black-box tests' one way to talk to the running program: a client
// connection on loopback. The network channel carries plain bytes; once it
// speaks TLS this helper becomes a TLS client and the tests stay as they are.
#pragma once

#include <string>

namespace vh::test {

// The scheme the program's address line names.
inline constexpr const char* kClientScheme = "http";

class ClientConnection {
 public:
  ClientConnection() = default;
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Connects to 127.0.0.1:port; false when that failed.
  bool open(int port);
  bool send(const std::string& bytes);
  // Tells the server nothing more will come, keeping the way back open.
  void finish_sending();
  // Everything the server sends until it closes (or 10 seconds pass).
  std::string read_all();
  // Drops the connection at once, as a client that vanished.
  void vanish();

 private:
  int fd_ = -1;
};

// One request on a fresh connection and the whole response.
std::string request_once(int port, const std::string& request);

}  // namespace vh::test
