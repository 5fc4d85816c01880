#include "program_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vh::test {

namespace {
constexpr int kReadTimeoutSeconds = 10;
}

ClientConnection::~ClientConnection() {
  if (fd_ >= 0) close(fd_);
}

bool ClientConnection::open(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  timeval tv{kReadTimeoutSeconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool ClientConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void ClientConnection::finish_sending() { shutdown(fd_, SHUT_WR); }

std::string ClientConnection::read_all() {
  std::string out;
  char buf[16'384];
  for (;;) {
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void ClientConnection::vanish() {
  linger l{1, 0};  // close with a reset, not a goodbye
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd_);
  fd_ = -1;
}

std::string request_once(int port, const std::string& request) {
  ClientConnection c;
  if (!c.open(port) || !c.send(request)) return "";
  return c.read_all();
}

}  // namespace vh::test
