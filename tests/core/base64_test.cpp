/*
 * Tests the Base64 functions on bytes in a memory: encoding and decoding, validation, length
 * helpers, the sextet table and the range-overlap helper. Each case builds a fresh Codec, places
 * its input at kIn and reads back the output at kOut and the status byte at kStatus. Status 1
 * means success and 0 means refusal. A refusal must leave the first output byte at kUntouched.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ranges.hpp"
#include "support/codec_memory.hpp"
#include "support/test_memory.hpp"

namespace vh {
namespace {

using test::TestMemory;

using namespace test::codec;

// Wraps both codec calls so that each case supplies only text and an optional capacity. Both calls
// write at kOut and report through the byte at kStatus.
struct Codec : CodecMemory {
  uint64_t encode(const std::string& bytes, uint64_t capacity = kOutSize) {
    place(bytes);
    return base64_encode_std(m, kIn, bytes.size(), kOut, capacity, kStatus);
  }
  uint64_t decode(const std::string& text, uint64_t capacity = kOutSize) {
    place(text);
    return base64_decode(m, kIn, text.size(), kOut, capacity, kStatus);
  }
};

TEST(Base64, Rfc4648TestVectorsEncodeAndDecode) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    Codec c;
    EXPECT_EQ(c.encode(plain), encoded.size()) << plain;
    EXPECT_EQ(c.status(), 1);
    EXPECT_EQ(c.out(encoded.size()), encoded);
    Codec d;
    EXPECT_EQ(d.decode(encoded), plain.size()) << encoded;
    EXPECT_EQ(d.status(), 1);
    EXPECT_EQ(d.out(plain.size()), plain);
  }
}

// Decoding accepts '+' and '/' as well as '-' and '_', even mixed as in "+_8". Padding is
// optional, so "Zg" and "Zg==" both give the single byte 0x66.
TEST(Base64, BothAlphabetsWithOrWithoutPaddingDecodeAlike) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zg==", "\x66"}, {"Zg", "\x66"}, {"+/8=", "\xFB\xFF"}, {"-_8=", "\xFB\xFF"},
      {"+_8", "\xFB\xFF"}, {"Zm9vYmE", "fooba"},
  };
  for (const auto& [text, bytes] : cases) {
    Codec c;
    EXPECT_EQ(c.decode(text), bytes.size()) << text;
    EXPECT_EQ(c.status(), 1) << text;
    EXPECT_EQ(c.out(bytes.size()), bytes) << text;
  }
}

// Each text breaks one rule. "Zg=" has a wrong pad count. In "Zh==" the 'h' sextet 33 has its low
// four bits set, and no byte uses them. "Z" and "Zm9vY" end with a lone character. Others have
// data after padding or a byte outside the alphabet, such as a space, a newline or '*'.
TEST(Base64, MalformedTextsAreRefusedAndNothingIsWritten) {
  const std::string invalid[] = {
      "Zg=",  "Zm9v=", "=",  "Zh==", "Zm9=", "Z",      "Zm9vY",    "Zm9v====",
      "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm9v\r\n", "Zg=a", "Zm9v*A==",
  };
  for (const std::string& text : invalid) {
    Codec c;
    c.t.raw(kStatus)[0] = 7;
    std::memcpy(c.t.raw(kIn), text.data(), text.size());
    EXPECT_EQ(base64_is_valid(c.m, kIn, text.size()), 0) << text;
    EXPECT_EQ(base64_decoded_length(c.m, kIn, text.size(), kStatus), 0u) << text;
    EXPECT_EQ(c.status(), 0) << text;
    EXPECT_EQ(c.decode(text), 0u) << text;
    EXPECT_EQ(c.status(), 0) << text;
    EXPECT_EQ(c.t.raw(kOut)[0], kUntouched) << text;
  }
}

// Capacity is compared with the whole result length before any write. A one-byte shortfall
// therefore leaves the output untouched rather than partly filled.
TEST(Base64, ShortCapacityOrOverlapIsRefusedWholly) {
  Codec c;
  EXPECT_EQ(c.decode("Zm9vYmFy", 5), 0u);  // needs 6
  EXPECT_EQ(c.status(), 0);
  EXPECT_EQ(c.t.raw(kOut)[0], kUntouched);
  EXPECT_EQ(c.decode("Zm9vYmFy", 6), 6u);
  EXPECT_EQ(c.status(), 1);

  Codec e;
  EXPECT_EQ(e.encode("foo", 3), 0u);  // needs 4
  EXPECT_EQ(e.status(), 0);
  EXPECT_EQ(e.t.raw(kOut)[0], kUntouched);

  // Output reaching into the input, in both directions.
  Codec o;
  o.t.put(kIn, "Zm9vYmFy");
  // Eight input bytes from kIn end at kIn+7. Output starting there shares that byte, so the call
  // is refused and the input reads back unchanged.
  EXPECT_EQ(base64_decode(o.m, kIn, 8, kIn + 7, 64, kStatus), 0u);
  EXPECT_EQ(o.status(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(o.t.raw(kIn)), 8), "Zm9vYmFy");
  // Four output bytes from kIn-3 cover kIn-3 to kIn and so reach the first input byte. From kIn+3
  // they start just after the three input bytes and share none.
  EXPECT_EQ(base64_encode_std(o.m, kIn, 3, kIn - 3, 64, kStatus), 0u);
  EXPECT_EQ(o.status(), 0);
  EXPECT_EQ(base64_encode_std(o.m, kIn, 3, kIn + 3, 64, kStatus), 4u);  // just behind: fine
  EXPECT_EQ(o.status(), 1);
}

TEST(Base64, EmptyInputEncodesToNothingWithSuccess) {
  Codec c;
  EXPECT_EQ(c.encode("", 0), 0u);
  EXPECT_EQ(c.status(), 1);
  EXPECT_EQ(base64_padded_length(1), 4u);
  EXPECT_EQ(base64_padded_length(3), 4u);
  EXPECT_EQ(base64_padded_length(4), 8u);
}

TEST(Base64, SextetTableCoversBothAlphabets) {
  EXPECT_EQ(base64_sextet_value('A'), 0);
  EXPECT_EQ(base64_sextet_value('z'), 51);
  EXPECT_EQ(base64_sextet_value('9'), 61);
  EXPECT_EQ(base64_sextet_value('-'), 62);
  EXPECT_EQ(base64_sextet_value('_'), 63);
  EXPECT_EQ(base64_sextet_value('='), kBase64Pad);
  for (uint8_t b : {uint8_t{' '}, uint8_t{'\n'}, uint8_t{'.'}, uint8_t{0}, uint8_t{0x80}})
    EXPECT_EQ(base64_sextet_value(b), kBase64Invalid);
  for (uint64_t v = 0; v < 64; ++v) EXPECT_EQ(base64_sextet_value(base64_sextet_char(v)), v);
  EXPECT_EQ(base64_sextet_char(64 + 1), 'B');  // only the low 6 bits count
}

// Ranges are half-open. [0,10) and [10,15) only touch, while [0,11) shares byte 10. An empty range
// overlaps nothing, even at the same start as a non-empty one.
TEST(RangesOverlap, SharedBytesOnlyAndEmptyRangesNever) {
  struct Case {
    uint64_t a, a_len, b, b_len;
    uint8_t overlap;
  } cases[] = {
      {0, 10, 10, 5, 0}, {10, 5, 0, 10, 0}, {0, 11, 10, 5, 1}, {12, 1, 10, 5, 1},
      {0, 0, 0, 5, 0},   {0, 5, 3, 0, 0},   {5, 1, 5, 1, 1},   {0, 100, 40, 2, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ranges_overlap(c.a, c.a_len, c.b, c.b_len), c.overlap)
        << c.a << "+" << c.a_len << " vs " << c.b << "+" << c.b_len;
}

// Sixteen input bytes from 4090, or the 4 output bytes of a 3-byte encode from 4094, reach outside
// the memory.
TEST(Base64, RangesOutsideTheMemoryFault) {
  Codec c;
  EXPECT_EQ(test::fault_of([&] { base64_decode(c.m, 4090, 16, kOut, 64, kStatus); }), 1);
  EXPECT_EQ(test::fault_of([&] { base64_encode_std(c.m, kIn, 3, 4094, 64, kStatus); }), 1);
}

}  // namespace
}  // namespace vh
