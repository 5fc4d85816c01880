/*
 * Tests sha256_digest and its step routines, which hash a message held in a Memory using a
 * caller-given work area, on each available engine chosen through UseSha256Engine. Digests are
 * checked against the short and long message vector files and against OpenSSL's SHA256. The
 * padding helpers, the state left in the work area, in-place output, hex conversion and
 * out-of-range faults each get their own test. digest_of copies a message to kMsg, hashes it with
 * the work area at kWork and returns the 32-byte digest as hex.
 */
#include "core/sha256.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_memory.hpp"
#include "vector_files.hpp"

namespace vh {
namespace {

using test::from_hex;
using test::TestMemory;
using test::to_hex;

constexpr uint64_t kWork = 0;
constexpr uint64_t kOut = 512;
// Messages start at 1024; the 1 MiB and 2 MiB memories leave room for the longer vector messages
// and the one-million-byte message.
constexpr uint64_t kMsg = 1024;

std::string digest_of(const TestMemory& t, const std::vector<uint8_t>& msg) {
  // An empty message copies nothing but is still hashed with length 0.
  if (!msg.empty()) std::memcpy(t.raw(kMsg), msg.data(), msg.size());
  EXPECT_EQ(sha256_digest(t.mem(), kMsg, msg.size(), kOut, kWork), 32u);
  return to_hex(t.raw(kOut), 32);
}

std::string openssl_digest(const std::vector<uint8_t>& msg) {
  uint8_t md[32];
  SHA256(msg.data(), msg.size(), md);
  return to_hex(md, 32);
}

// Declared ahead so the test below can call it; it is defined further down.
void boundary_lengths_and_one_million_a();

TEST(Sha256, NistShortAndLongMessagesOnEveryEngine) {
  TestMemory t(1 << 20);
  for (Sha256Engine engine : test::sha256_engines()) {
    test::UseSha256Engine use(engine);
    uint64_t checked = 0;
    for (const char* file : {"SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"}) {
      for (const auto& r : test::read_vector_file(file)) {
        std::vector<uint8_t> msg = from_hex(r.at("Msg"));
        // Len counts bits, so dividing by 8 gives the byte count.
        msg.resize(r.number("Len") / 8);  // Len 0 comes with the placeholder Msg "00"
        EXPECT_EQ(digest_of(t, msg), r.at("MD"))
            << test::engine_name(engine) << " " << file << " Len = " << r.at("Len");
        ++checked;
      }
    }
    // Fixed per-file counts make a truncated vector file fail instead of passing on fewer cases.
    EXPECT_EQ(checked, 65u + 64u);
  }
}

TEST(Sha256, BlockBoundaryLengthsAndOneMillionAAgreeWithOpenSslOnEveryEngine) {
  for (Sha256Engine engine : test::sha256_engines()) {
    SCOPED_TRACE(test::engine_name(engine));
    test::UseSha256Engine use(engine);
    boundary_lengths_and_one_million_a();
  }
}

TEST(Sha256, EngineSelection) {
  EXPECT_EQ(sha256_select_engine(Sha256Engine::kPortable), Sha256Engine::kPortable);
  EXPECT_EQ(sha256_engine(), Sha256Engine::kPortable);
  // Selection returns the engine actually in force, so asking for hardware yields portable when
  // hardware is unavailable.
  EXPECT_EQ(sha256_select_engine(Sha256Engine::kHardware),
            sha256_hardware_available() ? Sha256Engine::kHardware : Sha256Engine::kPortable);
}

void boundary_lengths_and_one_million_a() {
  TestMemory t(2 << 20);
  // At 55 bytes, the 0x80 byte and the 8-byte length fill one 64-byte block exactly, and 56 needs
  // a second one; 119 and 120 make the same step from two blocks to three.
  for (uint64_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128}) {
    std::vector<uint8_t> msg(len);
    for (uint64_t i = 0; i < len; ++i) msg[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(digest_of(t, msg), openssl_digest(msg)) << "length " << len;
  }
  std::vector<uint8_t> million(1'000'000, 'a');
  EXPECT_EQ(digest_of(t, million),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(digest_of(t, million), openssl_digest(million));
}

TEST(Sha256, PaddedLengthAndBytes) {
  EXPECT_EQ(sha256_padded_length(0), 64u);
  EXPECT_EQ(sha256_padded_length(55), 64u);
  EXPECT_EQ(sha256_padded_length(56), 128u);
  EXPECT_EQ(sha256_padded_length(64), 128u);
  EXPECT_EQ(sha256_padded_length(119), 128u);
  EXPECT_EQ(sha256_padded_length(120), 192u);
  TestMemory t(4096);
  t.put(kMsg, "abc");
  const Memory& m = t.mem();
  EXPECT_EQ(sha256_padded_byte(m, kMsg, 3, 0, 64), 'a');
  EXPECT_EQ(sha256_padded_byte(m, kMsg, 3, 3, 64), 0x80);
  EXPECT_EQ(sha256_padded_byte(m, kMsg, 3, 4, 64), 0);
  EXPECT_EQ(sha256_padded_byte(m, kMsg, 3, 62, 64), 0);
  EXPECT_EQ(sha256_padded_byte(m, kMsg, 3, 63, 64), 24);  // 3 bytes = 24 bits
  // Padded words are read big-endian: 'a', 'b', 'c', 0x80 give 0x61626380, and the word at 60
  // holds the low 32 bits of the bit length, 24.
  EXPECT_EQ(sha256_padded_word(m, kMsg, 3, 0, 64), 0x61626380u);
  EXPECT_EQ(sha256_padded_word(m, kMsg, 3, 60, 64), 24u);
}

// H0..H7 as the work area holds them (little-endian words), written as hex.
std::string state_hex(const Memory& m) {
  std::string s;
  for (uint64_t i = 0; i < 8; ++i) {
    // kStateWord is the word index of H0 within the work area.
    uint32_t h = m.load_u32(kWork + 4 * (Sha256Work::kStateWord + i));
    // Each word is rewritten high byte first so the string compares equal to a digest.
    uint8_t be[4] = {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    s += to_hex(be, 4);
  }
  return s;
}

// The step routines, run by hand over the work area, give the one-shot digest,
// and the one-shot digest leaves the final state in the area.
TEST(Sha256, StepRoutinesReproduceTheDigestAndTheWorkAreaHoldsTheState) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  std::vector<uint8_t> msg(100);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i);
  std::memcpy(t.raw(kMsg), msg.data(), msg.size());
  uint64_t padded = sha256_padded_length(msg.size());
  // The state is 8 words; each 64-byte block takes one schedule then one compress, and 100 bytes
  // pad to 128, so two blocks.
  EXPECT_EQ(sha256_init_state(m, kWork), 8u);
  for (uint64_t block = 0; block < padded; block += 64) {
    EXPECT_EQ(sha256_schedule(m, kWork, kMsg, msg.size(), block, padded), 64u);
    EXPECT_EQ(sha256_compress(m, kWork), 64u);
  }
  EXPECT_EQ(state_hex(m), openssl_digest(msg));
  // The first 256 bytes hold the 64 four-byte schedule words of the last block.
  std::vector<uint8_t> schedule(t.raw(kWork), t.raw(kWork) + 256);

  // Zeroing the area forces the one-shot digest to rebuild both the final state and the same last
  // schedule.
  std::memset(t.raw(kWork), 0, Sha256Work::kSize);
  EXPECT_EQ(digest_of(t, msg), openssl_digest(msg));
  EXPECT_EQ(state_hex(m), openssl_digest(msg));
  EXPECT_EQ(std::vector<uint8_t>(t.raw(kWork), t.raw(kWork) + 256), schedule);
}

TEST(Sha256, OutputMayBeTheMessageItself) {
  TestMemory t(4096);
  std::vector<uint8_t> msg(40, 0x5A);
  std::memcpy(t.raw(kMsg), msg.data(), msg.size());
  // The output address equals the message address, so the digest overwrites the message it was
  // computed from.
  sha256_digest(t.mem(), kMsg, msg.size(), kMsg, kWork);
  EXPECT_EQ(to_hex(t.raw(kMsg), 32), openssl_digest(msg));
}

TEST(Sha256, DigestToHexIsLowerCaseHighNibbleFirst) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  // The output area of a fresh TestMemory is expected to read zero, so 32 zero bytes give 64 '0'
  // characters.
  EXPECT_EQ(digest_to_hex(m, kOut, kMsg), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw(kMsg)), 64), std::string(64, '0'));
  for (int i = 0; i < 32; ++i) t.raw(kOut)[i] = static_cast<uint8_t>(0xA0 + i);
  digest_to_hex(m, kOut, kMsg);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw(kMsg)), 6), "a0a1a2");
  // Bytes 29 to 31 are 0xBD to 0xBF, and their two hex characters each start at offset 58.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.raw(kMsg + 58)), 6), "bdbebf");
}

TEST(Sha256, RangesOutsideTheMemoryFault) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  // Each call puts one range outside 4096 bytes: message end 4200, output end 4122, a work area at
  // 4000 too small for even its 256-byte schedule, and a length that would wrap.
  EXPECT_EQ(test::fault_of([&] { sha256_digest(m, 4000, 200, kOut, kWork); }), 1);
  EXPECT_EQ(test::fault_of([&] { sha256_digest(m, kMsg, 10, 4090, kWork); }), 1);
  EXPECT_EQ(test::fault_of([&] { sha256_digest(m, kMsg, 10, kOut, 4000); }), 1);
  EXPECT_EQ(test::fault_of([&] { sha256_digest(m, kMsg, ~uint64_t{0}, kOut, kWork); }), 1);
}

}  // namespace
}  // namespace vh
