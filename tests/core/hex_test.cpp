/*
 * Tests lower-case hex encoding and hex decoding over simulated memory, through the CodecMemory
 * support, which places input at kIn, reads output from kOut and the status byte from kStatus.
 * Codec wraps each call so a test gives only text and a capacity. The tests cover RFC 4648 base16
 * vectors both ways, mixed case, refusals that write neither output nor a success status, overlap
 * of input and output, and the single-digit helpers.
 */
#include "core/hex.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/codec_memory.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

using namespace test::codec;

struct Codec : CodecMemory {
  // Returns the number of characters written, two per byte, with capacity defaulting to the whole
  // output area.
  int64_t encode(const std::string& bytes, int64_t capacity = kOutSize) {
    place(bytes);
    return hex_encode_lower(m, kIn, static_cast<int64_t>(bytes.size()), kOut, capacity, kStatus);
  }
  int64_t decode(const std::string& text, int64_t capacity = kOutSize) {
    place(text);
    return hex_decode(m, kIn, static_cast<int64_t>(text.size()), kOut, capacity, kStatus);
  }
};

TEST(Hex, Rfc4648Base16VectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "66"},           {"fo", "666F"},         {"foo", "666F6F"},
      {"foob", "666F6F62"}, {"fooba", "666F6F6261"}, {"foobar", "666F6F626172"},
  };
  for (const auto& [plain, upper] : cases) {
    std::string lower = upper;
    // The RFC vectors are upper case, while the encoder writes lower case, so the expected text is
    // lowered.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Codec e;
    EXPECT_EQ(e.encode(plain), static_cast<int64_t>(lower.size()));
    EXPECT_EQ(e.status(), 1);
    EXPECT_EQ(e.out(lower.size()), lower);
    // Both cases of each vector must decode to the same bytes.
    for (const std::string& text : {upper, lower}) {
      Codec d;
      EXPECT_EQ(d.decode(text), static_cast<int64_t>(plain.size())) << text;
      EXPECT_EQ(d.status(), 1);
      EXPECT_EQ(d.out(plain.size()), plain);
    }
  }
}

TEST(Hex, MixedCaseDecodesAndEncoderWritesLowerCase) {
  for (const std::string text : {"00ff", "00FF", "00fF"}) {
    Codec d;
    EXPECT_EQ(d.decode(text), 2);
    EXPECT_EQ(d.out(2), std::string("\x00\xFF", 2));
  }
  Codec e;
  EXPECT_EQ(e.encode(std::string("\x00\xAB\xFF", 3)), 6);
  EXPECT_EQ(e.out(6), "00abff");
}

TEST(Hex, RefusalsWriteNothing) {
  // Refused, in order: an odd length, an inner space, a non-hex digit, a 0x prefix, a trailing
  // space and a leading newline.
  const std::string bad_texts[] = {"abc", "ab c", "0g", "0x00", "00 ", "\n0"};
  for (const std::string& text : bad_texts) {
    Codec d;
    // Presetting the status to 7 shows that the refusal wrote 0 itself.
    d.t.raw(kStatus)[0] = 7;
    EXPECT_EQ(d.decode(text), 0) << text;
    EXPECT_EQ(d.status(), 0) << text;
    EXPECT_EQ(d.t.raw(kOut)[0], kUntouched) << text;
  }
  Codec a;
  EXPECT_EQ(a.encode("abc", 5), 0);  // needs 6
  EXPECT_EQ(a.status(), 0);
  EXPECT_EQ(a.t.raw(kOut)[0], kUntouched);
  EXPECT_EQ(a.decode("abcd", 1), 0);  // needs 2
  EXPECT_EQ(a.status(), 0);
  // Negative lengths and capacities are refused by each call.
  EXPECT_EQ(hex_encode_lower(a.m, kIn, -1, kOut, 64, kStatus), 0);
  EXPECT_EQ(a.status(), 0);
  EXPECT_EQ(hex_encode_lower(a.m, kIn, 1, kOut, -2, kStatus), 0);
  EXPECT_EQ(hex_decode(a.m, kIn, -2, kOut, 64, kStatus), 0);
  EXPECT_EQ(hex_decode(a.m, kIn, 2, kOut, -1, kStatus), 0);
  EXPECT_EQ(a.status(), 0);
  EXPECT_EQ(a.t.raw(kOut)[0], kUntouched);
  EXPECT_EQ(hex_is_valid(a.m, kIn, -2), 0);
}

TEST(Hex, OverlapIsRefusedBothWaysAndEmptyNeverOverlaps) {
  Codec c;
  c.t.put(kIn, "00ff");
  // Decoding 4 characters at kIn into kIn + 3 overlaps the input, and encoding 2 bytes into kIn +
  // 1 does too. Both calls are refused.
  EXPECT_EQ(hex_decode(c.m, kIn, 4, kIn + 3, 8, kStatus), 0);
  EXPECT_EQ(c.status(), 0);
  EXPECT_EQ(hex_encode_lower(c.m, kIn, 2, kIn + 1, 8, kStatus), 0);
  EXPECT_EQ(c.status(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.t.raw(kIn)), 4), "00ff");
  // Zero-length ranges at the same address count as no overlap, so the call succeeds with 0
  // written and status 1.
  EXPECT_EQ(hex_decode(c.m, kIn, 0, kIn, 0, kStatus), 0);
  EXPECT_EQ(c.status(), 1);
  EXPECT_EQ(hex_encode_lower(c.m, kIn, 0, kIn, 0, kStatus), 0);
  EXPECT_EQ(c.status(), 1);
}

TEST(Hex, DigitHelpers) {
  // Checked against std::isxdigit for all 256 byte values.
  for (int b = 0; b < 256; ++b) {
    bool digit = std::isxdigit(b) != 0;
    EXPECT_EQ(hex_is_digit(static_cast<uint8_t>(b)), digit ? 1 : 0) << b;
    if (digit) {
      EXPECT_EQ(hex_digit_value(static_cast<uint8_t>(b)),
                std::stoi(std::string(1, static_cast<char>(b)), nullptr, 16));
    }
  }
  // Only the low four bits count: 0x1A gives 'a'.
  EXPECT_EQ(hex_digit_char(0x1A), 'a');
}

}  // namespace
}  // namespace vh
