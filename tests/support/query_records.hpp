// Building QueryRequest records and reading QueryResult records in tests, and
// a temporary folder that stands in for the program's folder.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/api/query_records.hpp"

namespace vh::test {

// A request as the channel expects it: index, count, then typed parameters.
struct Request {
  // The count word is the number of parameters added unless given.
  static constexpr int64_t kCountOfParameters = INT64_MIN;
  std::vector<uint8_t> bytes;
  uint64_t count = 0;

  explicit Request(int64_t index, int64_t count_word = kCountOfParameters) {
    word(static_cast<uint64_t>(index));
    word(0);
    count_override = count_word;
  }
  Request& integer(int64_t v) { return param(kParamInteger, static_cast<uint64_t>(v)); }
  Request& null(uint64_t value = 0) { return param(kParamNull, value); }
  Request& text(const std::string& s) {
    param(kParamText, s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    while (bytes.size() % 8) bytes.push_back(0);
    return *this;
  }
  Request& param(uint64_t type, uint64_t value) {
    word(type);
    word(value);
    ++count;
    return *this;
  }
  // The finished record, with the count word filled in.
  std::vector<uint8_t> build() const {
    std::vector<uint8_t> out = bytes;
    uint64_t c = count_override != kCountOfParameters ? static_cast<uint64_t>(count_override) : count;
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(c >> (8 * i));
    return out;
  }

 private:
  int64_t count_override;
  void word(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

inline uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// A QueryResult taken apart: status, rows, columns and the cells row by row.
struct Result {
  uint64_t status = ~uint64_t{0}, rows = 0, columns = 0;
  std::vector<std::string> cells;
  bool well_formed = false;  // the cells exactly fill the length, fill bytes zero

  static Result parse(const uint8_t* p, uint64_t length) {
    Result r;
    if (length < kQueryResultHeadBytes) return r;
    r.status = le64(p);
    r.rows = le64(p + 8);
    r.columns = le64(p + 16);
    uint64_t at = kQueryResultHeadBytes;
    for (uint64_t i = 0; i < r.rows * r.columns; ++i) {
      if (length - at < 8) return r;
      uint64_t n = le64(p + at);
      uint64_t fill = (n + 7) & ~uint64_t{7};
      if (fill > length - at - 8) return r;
      r.cells.emplace_back(reinterpret_cast<const char*>(p + at + 8), n);
      for (uint64_t k = n; k < fill; ++k)
        if (p[at + 8 + k] != 0) return r;
      at += 8 + fill;
    }
    r.well_formed = at == length;
    return r;
  }
  // The record whole, as a database channel answers it.
  std::string bytes() const {
    std::string out;
    const auto word = [&](uint64_t v) {
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    word(status);
    word(rows);
    word(columns);
    for (const std::string& c : cells) {
      word(c.size());
      out += c;
      out.append((8 - c.size() % 8) % 8, '\0');
    }
    return out;
  }
  std::string summary() const {
    std::string s = std::to_string(status) + " " + std::to_string(rows) + "x" + std::to_string(columns);
    for (const std::string& c : cells) s += "|" + (c.size() > 40 ? c.substr(0, 40) + "..." : c);
    return s;
  }
};

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempFolder {
  std::string path;
  TempFolder() {
    char pattern[] = "/tmp/vh_db_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string database() const { return path + "/data/Varnholt.sqlite"; }
};

}  // namespace vh::test
