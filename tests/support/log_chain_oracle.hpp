// An independent reckoning of the log chain, straight from its definition,
// with OpenSSL's HMAC: the tests' oracle for tags and whole log files.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "support/hex_text.hpp"

namespace vh::test {

// "#k" and the first 16 bytes of HMAC-SHA256(key, "orv-log-chain-v1" LF prev LF line), in hex.
inline std::string oracle_tag(const std::string& key, const std::string& previous_tag,
                              const std::string& line) {
  const std::string message = "orv-log-chain-v1\n" + previous_tag + "\n" + line;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), md, &len);
  return "#k" + to_hex(md, 16);
}

// The lines of a log file, each without its LF; a last piece without LF is a line too.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// Walks the chain of a whole file from the tag before its first line (empty
// for a file whose chain begins in it). Answers the index of the first line
// whose tag does not verify, or -1 when every line does and the file ends in LF.
inline int first_broken_line(const std::string& key, const std::string& text,
                             std::string previous_tag = "") {
  std::vector<std::string> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t space = line.rfind(' ');
    if (space == std::string::npos) return static_cast<int>(i);
    std::string content = line.substr(0, space), tag = line.substr(space + 1);
    if (tag != oracle_tag(key, previous_tag, content)) return static_cast<int>(i);
    previous_tag = tag;
  }
  if (!text.empty() && text.back() != '\n') return static_cast<int>(lines.size()) - 1;
  return -1;
}

// The tag that ends the file's last line.
inline std::string last_tag(const std::string& text) {
  std::vector<std::string> lines = split_lines(text);
  return lines.empty() ? "" : lines.back().substr(lines.back().rfind(' ') + 1);
}

// A whole chained line: the content, a space, its tag and LF; previous_tag advances.
inline std::string oracle_line(const std::string& key, std::string& previous_tag,
                               const std::string& content) {
  previous_tag = oracle_tag(key, previous_tag, content);
  return content + " " + previous_tag + "\n";
}

}  // namespace vh::test
