/*
 * Supports the tests with engine lists and a reader for text vector files. read_vector_file parses
 * "key = value" lines into records split by blank lines or bracketed headers, skips "#" lines, and
 * marks a record with a FAIL line. It copies the current header values into each record without
 * overriding the record's own fields, and stores a header with no "=" under "section". The engine
 * lists start with the portable engine and append the hardware one only when it is available.
 */
#include "vector_files.hpp"

#include <fstream>
#include <stdexcept>

namespace vh::test {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  // e is at least b here because a non-blank character exists, so the length is at least 1.
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<Sha256Engine> sha256_engines() {
  std::vector<Sha256Engine> engines{Sha256Engine::kPortable};
  if (sha256_hardware_available()) engines.push_back(Sha256Engine::kHardware);
  return engines;
}

std::vector<AesEngine> aes_engines() {
  std::vector<AesEngine> engines{AesEngine::kPortable};
  if (aes_hardware_available()) engines.push_back(AesEngine::kHardware);
  return engines;
}

const std::string& VectorRecord::at(const std::string& name) const {
  auto it = fields.find(name);
  if (it == fields.end()) throw std::runtime_error("vector record has no field " + name);
  return it->second;
}

std::vector<VectorRecord> read_vector_file(const std::string& name) {
  const std::string path = std::string(VARNHOLT_VECTORS_DIR) + "/" + name;
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("test vector file " + path +
                             " is missing: the public vectors must be in ../shared/vectors beside "
                             "the source tree (or set VARNHOLT_VECTORS_DIR)");
  std::vector<VectorRecord> records;
  std::map<std::string, std::string> headers;
  VectorRecord current;
  auto finish = [&] {
    // Consecutive blank lines or headers do not produce empty records.
    if (current.fields.empty()) return;
    // emplace leaves a field the record set itself in place, so a record line wins over a header
    // of the same name.
    for (const auto& [k, v] : headers) current.fields.emplace(k, v);
    records.push_back(current);
    current = VectorRecord{};
  };
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty()) {
      finish();
    } else if (line[0] == '#') {
      continue;
    } else if (line[0] == '[') {
      // The pending record is closed first so the new header applies only to later records; a
      // header stays in force until one with the same key replaces it.
      finish();
      // Without a ']' find returns npos, npos - 1 is huge, and substr simply takes the rest of the
      // line.
      std::string inner = trim(line.substr(1, line.find(']') - 1));
      size_t eq = inner.find('=');
      if (eq == std::string::npos)
        headers["section"] = inner;
      else
        headers[trim(inner.substr(0, eq))] = trim(inner.substr(eq + 1));
    } else if (line == "FAIL") {
      current.fail = true;
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      current.fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
  }
  finish();
  // An empty or comment-only file is an error rather than a test that silently checks nothing.
  if (records.empty()) throw std::runtime_error("test vector file " + path + " holds no records");
  return records;
}

}  // namespace vh::test
