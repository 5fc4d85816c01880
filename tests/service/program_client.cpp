/*
 * Opens a fresh connection and sends once; empty when either fails.
 */
#include "program_client.hpp"

namespace vh::test {

std::string request_once(int port, const std::string& request) {
  ClientConnection c;
  if (!c.open(port) || !c.send(request)) return "";
  return c.read_all();
}

}  // namespace vh::test
