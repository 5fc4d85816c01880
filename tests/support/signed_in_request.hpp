// One request of a signed-in browser to the real program over HTTPS, for the
// tests that put a session straight into its database file: the session's
// and the form token's cookies and, for a POST, a form body. Answers the
// whole reply as received ("" when the connection failed).
#pragma once

#include <string>

#include "support/tls_client.hpp"

namespace vh::test {

inline std::string signed_in_request(int port, const std::string& token, const std::string& csrf,
                                     const std::string& method, const std::string& target,
                                     const std::string& body = "") {
  constexpr size_t kAnswerMax = 4u << 20;
  TlsClient c;
  if (!c.open(port)) return "";
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nCookie: sid=" + token + "; csrf=" + csrf + "\r\n";
  if (method == "POST")
    r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n";
  if (!c.send(r + "\r\n" + body)) return "";
  return c.receive_all(kAnswerMax);
}

}  // namespace vh::test
