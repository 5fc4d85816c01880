#include "core/aes256.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aes_engines.hpp"
#include "support/test_memory.hpp"
#include "vector_files.hpp"

namespace vh {
namespace {

using test::from_hex;
using test::TestMemory;
using test::to_hex;

constexpr uint64_t kContext = 0;
constexpr uint64_t kKey = 512;
constexpr uint64_t kIn = 576;
constexpr uint64_t kOut = 640;

// FIPS 197 figure 7.
constexpr uint8_t kFipsSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,};

struct Cipher {
  TestMemory t{4096};
  const Memory& m = t.mem();
  void set_key(const std::string& key_hex) {
    std::vector<uint8_t> key = from_hex(key_hex);
    std::memcpy(t.raw(kKey), key.data(), key.size());
    EXPECT_EQ(aes256_expand_key(m, kKey, kContext), 60u);
  }
  std::string encrypt(const std::string& block_hex) {
    std::vector<uint8_t> in = from_hex(block_hex);
    std::memcpy(t.raw(kIn), in.data(), 16);
    EXPECT_EQ(aes256_encrypt_block(m, kContext, kIn, kOut), 16u);
    return to_hex(t.raw(kOut), 16);
  }
};

class Aes256OnEngine : public test::OnEachAesEngine {};
INSTANTIATE_TEST_SUITE_P(Engines, Aes256OnEngine, ::testing::ValuesIn(test::aes_engines()),
                         test::aes_engine_case_name);

TEST(Aes256, SboxIsComputedWithoutATableAndMatchesFips197) {
  for (int a = 0; a < 256; ++a) EXPECT_EQ(aes_sbox(static_cast<uint8_t>(a)), kFipsSbox[a]) << a;
  EXPECT_EQ(aes_sbox(0), 0x63);
}

TEST(Aes256, FieldArithmetic) {
  EXPECT_EQ(gf_xtime(0x57), 0xae);
  EXPECT_EQ(gf_xtime(0xae), 0x47);  // reduced by 0x11B
  EXPECT_EQ(gf_mul(0x57, 0x83), 0xc1);  // FIPS 197 section 4.2
  EXPECT_EQ(gf_mul(0x57, 0x13), 0xfe);
  EXPECT_EQ(gf_mul(0, 0xff), 0);
}

TEST_P(Aes256OnEngine, Fips197AppendixC3AndA3KeyExpansion) {
  Cipher c;
  c.set_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(c.encrypt("00112233445566778899aabbccddeeff"), "8ea2b7ca516745bfeafc49904b496089");

  Cipher a;
  const std::string key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  a.set_key(key);
  EXPECT_EQ(to_hex(a.t.raw(kContext), 32), key);
  EXPECT_EQ(to_hex(a.t.raw(kContext + 224), 16), "fe4890d1e6188d0b046df344706c631e");
}

TEST_P(Aes256OnEngine, Sp80038aEcbExamples) {
  Cipher c;
  c.set_key("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::pair<const char*, const char*> blocks[] = {
      {"6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"},
      {"ae2d8a571e03ac9c9eb76fac45af8e51", "591ccb10d410ed26dc5ba74a31362870"},
      {"30c81c46a35ce411e5fbc1191a0a52ef", "b6ed21b99ca6f4f9f153e7b1beafed1d"},
      {"f69f2445df4f9b17ad2b417be66c3710", "23304b7a39f9f3ff067d8d8f9e24ecc7"},
  };
  for (const auto& [plain, cipher] : blocks) EXPECT_EQ(c.encrypt(plain), cipher);
}

// Every known answer of the AESVS files, encrypt and decrypt sections alike
// (a decrypt case is checked as the encryption of its plaintext).
TEST_P(Aes256OnEngine, NistEcbKnownAnswers) {
  uint64_t checked = 0;
  for (const char* file : {"ECBGFSbox256.rsp", "ECBKeySbox256.rsp", "ECBVarKey256.rsp",
                           "ECBVarTxt256.rsp", "ECBMMT256.rsp"}) {
    for (const auto& r : test::read_vector_file(file)) {
      Cipher c;
      c.set_key(r.at("KEY"));
      const std::string plain = r.at("PLAINTEXT"), cipher = r.at("CIPHERTEXT");
      for (size_t at = 0; at < plain.size(); at += 32, ++checked)
        EXPECT_EQ(c.encrypt(plain.substr(at, 32)), cipher.substr(at, 32))
            << file << " COUNT = " << r.at("COUNT") << " block " << at / 32;
    }
  }
  EXPECT_EQ(checked, 920u);
}

TEST_P(Aes256OnEngine, InPlaceEncryptionMatchesSeparateBlocks) {
  Cipher c;
  c.set_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  std::string separate = c.encrypt("00112233445566778899aabbccddeeff");
  aes256_encrypt_block(c.m, kContext, kIn, kIn);
  EXPECT_EQ(to_hex(c.t.raw(kIn), 16), separate);
}

TEST_P(Aes256OnEngine, RoundStepsComposeToTheCipher) {
  Cipher c;
  c.set_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  std::vector<uint8_t> in = from_hex("00112233445566778899aabbccddeeff");
  std::memcpy(c.t.raw(kContext + AesFields::kState), in.data(), 16);
  aes_add_round_key(c.m, kContext, 0);
  for (uint64_t round = 1; round <= 14; ++round) {
    EXPECT_EQ(aes_sub_shift(c.m, kContext), 16u);
    if (round < 14) {
      EXPECT_EQ(aes_mix_columns(c.m, kContext), 4u);
    }
    EXPECT_EQ(aes_add_round_key(c.m, kContext, round), 16u);
  }
  EXPECT_EQ(to_hex(c.t.raw(kContext + AesFields::kState), 16), "8ea2b7ca516745bfeafc49904b496089");
  EXPECT_EQ(test::fault_of([&] { aes_add_round_key(c.m, kContext, 15); }), 1);
  EXPECT_EQ(test::fault_of([&] { aes256_encrypt_block(c.m, 4000, kIn, kOut); }), 1);
}

}  // namespace
}  // namespace vh
