// A small working memory for the tests of a text codec: the input at kIn, the
// output at kOut (filled beforehand so that any byte written shows) and the
// status byte at kStatus.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "support/test_memory.hpp"

namespace vh::test::codec {

inline constexpr uint64_t kStatus = 0;
inline constexpr uint64_t kIn = 64;
inline constexpr uint64_t kOut = 1024;
inline constexpr uint64_t kOutSize = 512;
inline constexpr uint8_t kUntouched = 0xEE;

struct CodecMemory {
  TestMemory t{4096};
  const Memory& m = t.mem();
  CodecMemory() { std::memset(t.raw(kOut), kUntouched, kOutSize); }
  std::string out(uint64_t n) const { return std::string(reinterpret_cast<char*>(t.raw(kOut)), n); }
  uint8_t status() const { return t.raw(kStatus)[0]; }
  // Places the input at kIn.
  void place(const std::string& bytes) { std::memcpy(t.raw(kIn), bytes.data(), bytes.size()); }
};

}  // namespace vh::test::codec
