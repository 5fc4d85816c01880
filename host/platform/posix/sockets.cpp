// Loopback TCP sockets on POSIX.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "host/platform/platform.hpp"

namespace vh::platform {

Socket tcp_listen_loopback(uint16_t port, int backlog) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  // A quick restart keeps its port; a port held by a live listener still refuses the bind.
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // listen runs only after bind succeeds, and either failure closes the socket so nothing stays
  // open.
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, backlog) != 0) {
    close(s);
    return kNoSocket;
  }
  return s;
}

int32_t socket_local_port(Socket s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  // sin_port is in network byte order; ntohs gives the number as the caller passed it, e.g. 5185.
  return ntohs(addr.sin_port);
}

int socket_wait_readable(Socket s, int timeout_ms) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  for (;;) {
    // An interrupted poll restarts with the full timeout, so the whole wait may run longer than
    // timeout_ms.
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
  }
}

Socket socket_accept(Socket listener) {
  for (;;) {
    // SOCK_CLOEXEC keeps the connection out of any program the process later starts.
    int c = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return c;
    if (errno != EINTR) return kNoSocket;
  }
}

void socket_set_timeouts(Socket s, int milliseconds) {
  // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 µs.
  timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int64_t socket_recv(Socket s, void* buffer, size_t capacity) {
  for (;;) {
    ssize_t n = recv(static_cast<int>(s), buffer, capacity, 0);
    if (n < 0 && errno == EINTR) continue;
    // A time-out, a failure and the peer's orderly close all answer 0, so the caller cannot tell
    // them apart.
    return n > 0 ? n : 0;
  }
}

int64_t socket_send(Socket s, const void* bytes, size_t length) {
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < length) {
    // After a partial send the loop sends the rest; MSG_NOSIGNAL stops a vanished peer raising
    // SIGPIPE.
    ssize_t n = send(static_cast<int>(s), p + done, length - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

void socket_close(Socket s) {
  // Skipping kNoSocket lets callers close a handle that was never opened.
  if (s != kNoSocket) close(static_cast<int>(s));
}

}  // namespace vh::platform
