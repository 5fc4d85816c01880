/*
 * Tests AES-256-GCM seal and open, which take offsets into a simulated working memory, once for
 * each AES engine the test support lists. The Gcm helper places key, nonce and additional data at
 * fixed offsets, then copies text in and results out, so each test deals only in byte vectors.
 * Sealed output is checked against the NIST files, the GCM paper's cases and OpenSSL's EVP
 * AES-256-GCM. Opening must give 1 and the plaintext, or 0 with the output area still holding the
 * fill written before the call. Further tests cover the GHASH multiply, the big-endian helpers,
 * faults on ranges past the memory, engine selection and equal context bytes from both engines.
 */
#include "core/gcm.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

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

// Offsets into the test memory. The context sits at 0, the 32-byte key at 512, the 12-byte nonce
// at 576 and the 16-byte tag at 640. Additional data gets the 1024 bytes before the input.
constexpr uint64_t kContext = 0;
constexpr uint64_t kKey = 512;
constexpr uint64_t kNonce = 576;
constexpr uint64_t kTag = 640;
constexpr uint64_t kAad = 1024;
constexpr uint64_t kIn = 2048;
constexpr uint64_t kMaxValue = 4096;  // the longest column value
// The output starts past the longest input, so neither seal nor open writes over its own input.
// kMemorySize is 2048 + 4096 + 4096 + 2048 = 12288.
constexpr uint64_t kOut = kIn + kMaxValue;
constexpr uint64_t kMemorySize = kOut + kMaxValue + 2048;
// Written over the output area before each open, so an open that writes nothing leaves bytes of
// exactly this value.
constexpr uint8_t kUntouched = 0xEE;

using Bytes = std::vector<uint8_t>;

// The ciphertext has the plaintext's length and the tag is always 16 bytes.
struct Sealed {
  Bytes ciphertext, tag;
};

// One case of the mode, laid out in its own memory.
struct Gcm {
  // Each Gcm owns a fresh memory, so cases never see each other's bytes.
  TestMemory t{kMemorySize};
  // Members are initialised in declaration order, so t must stay declared before this reference
  // into it.
  const Memory& m = t.mem();
  Bytes key, nonce, aad;

  // Exactly 32 key bytes and 12 nonce bytes are copied, so only 96-bit nonces can be expressed.
  // Empty additional data is not copied at all.
  Gcm(Bytes k, Bytes n, Bytes a) : key(std::move(k)), nonce(std::move(n)), aad(std::move(a)) {
    std::memcpy(t.raw(kKey), key.data(), 32);
    std::memcpy(t.raw(kNonce), nonce.data(), 12);
    if (!aad.empty()) std::memcpy(t.raw(kAad), aad.data(), aad.size());
  }
  // Seal must report plain.size() bytes written. The ciphertext is read back from kOut and the tag
  // from kTag.
  Sealed seal(const Bytes& plain) {
    if (!plain.empty()) std::memcpy(t.raw(kIn), plain.data(), plain.size());
    EXPECT_EQ(aes256_gcm_seal(m, kKey, kNonce, kAad, aad.size(), kIn, plain.size(), kOut, kTag,
                              kContext),
              plain.size());
    return {Bytes(t.raw(kOut), t.raw(kOut) + plain.size()), Bytes(t.raw(kTag), t.raw(kTag) + 16)};
  }
  // 1 and the plaintext, or 0 and whatever the output area then holds.
  std::pair<uint64_t, Bytes> open(const Bytes& cipher, const Bytes& tag) {
    // Copying from an empty vector is skipped. The tag is always written, since open reads it from
    // kTag.
    if (!cipher.empty()) std::memcpy(t.raw(kIn), cipher.data(), cipher.size());
    std::memcpy(t.raw(kTag), tag.data(), 16);
    // Fills 16 bytes more than the text length, but only the text-length prefix is returned and
    // compared.
    std::memset(t.raw(kOut), kUntouched, cipher.size() + 16);
    // Note the argument order: open takes the tag before the output, while seal takes the output
    // before the tag.
    uint64_t ok = aes256_gcm_open(m, kKey, kNonce, kAad, aad.size(), kIn, cipher.size(), kTag,
                                  kOut, kContext);
    return {ok, Bytes(t.raw(kOut), t.raw(kOut) + cipher.size())};
  }
};

// Reference seal through OpenSSL's EVP interface. It relies on the GCM default IV length of 12
// bytes, so the IV length is never set.
Sealed openssl_seal(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Sealed out{Bytes(plain.size()), Bytes(16)};
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
  // With a null output, the update call feeds the additional data into the tag only.
  if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  if (!plain.empty())
    EVP_EncryptUpdate(ctx, out.ciphertext.data(), &n, plain.data(), static_cast<int>(plain.size()));
  // GCM produces no further bytes at finalisation. The pointer at the ciphertext's end is only a
  // place to write nothing.
  EVP_EncryptFinal_ex(ctx, out.ciphertext.data() + plain.size(), &n);
  // The tag can only be fetched after finalisation.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Seals with ours and OpenSSL's on the case's key, nonce and data, compares,
// and opens ours again.
bool agrees_with_openssl(Gcm& g, const Bytes& plain) {
  Sealed ours = g.seal(plain);
  Sealed theirs = openssl_seal(g.key, g.nonce, g.aad, plain);
  EXPECT_EQ(to_hex(ours.ciphertext), to_hex(theirs.ciphertext));
  EXPECT_EQ(to_hex(ours.tag), to_hex(theirs.tag));
  // The round trip of our own output must open with 1 and give back the plaintext.
  auto [ok, opened] = g.open(ours.ciphertext, ours.tag);
  EXPECT_EQ(ok, 1u);
  EXPECT_EQ(opened, plain);
  // HasFailure covers every failure in the running test so far, not just this call's. Callers use
  // ASSERT_TRUE, so a sweep stops at the first disagreement.
  return !::testing::Test::HasFailure();
}

// The Gcm helper can only express a 12-byte nonce and a 16-byte tag, so records with other lengths
// are skipped.
bool is_96_bit_iv_with_128_bit_tag(const test::VectorRecord& r) {
  return r.at("IVlen") == "96" && r.at("Taglen") == "128";
}

class Aes256GcmOnEngine : public test::OnEachAesEngine {};
// Every TEST_P below runs once for each engine from aes_engines(), named by aes_engine_case_name.
INSTANTIATE_TEST_SUITE_P(Engines, Aes256GcmOnEngine, ::testing::ValuesIn(test::aes_engines()),
                         test::aes_engine_case_name);

TEST_P(Aes256GcmOnEngine, NistEncryptionKnownAnswers) {
  uint64_t checked = 0;
  for (const auto& r : test::read_vector_file("gcmEncryptExtIV256.rsp")) {
    if (!is_96_bit_iv_with_128_bit_tag(r)) continue;
    Gcm g(from_hex(r.at("Key")), from_hex(r.at("IV")), from_hex(r.at("AAD")));
    Bytes plain = from_hex(r.at("PT"));
    Sealed s = g.seal(plain);
    std::string where = "PTlen " + r.at("PTlen") + " AADlen " + r.at("AADlen") + " Count " + r.at("Count");
    EXPECT_EQ(to_hex(s.ciphertext), r.at("CT")) << where;
    EXPECT_EQ(to_hex(s.tag), r.at("Tag")) << where;
    auto [ok, opened] = g.open(s.ciphertext, s.tag);
    EXPECT_EQ(ok, 1u) << where;
    EXPECT_EQ(opened, plain) << where;
    ++checked;
  }
  // Expects exactly 375 matching records, so a file read short still fails instead of passing with
  // fewer checks.
  EXPECT_EQ(checked, 375u);
}

TEST_P(Aes256GcmOnEngine, NistDecryptionKnownAnswersIncludingForgeries) {
  uint64_t checked = 0, refused = 0;
  for (const auto& r : test::read_vector_file("gcmDecrypt256.rsp")) {
    if (!is_96_bit_iv_with_128_bit_tag(r)) continue;
    Gcm g(from_hex(r.at("Key")), from_hex(r.at("IV")), from_hex(r.at("AAD")));
    Bytes cipher = from_hex(r.at("CT"));
    auto [ok, opened] = g.open(cipher, from_hex(r.at("Tag")));
    std::string where = "PTlen " + r.at("PTlen") + " AADlen " + r.at("AADlen") + " Count " + r.at("Count");
    // Records marked as failing are forgeries. They must be refused, and the output's text-length
    // prefix must still be all kUntouched.
    if (r.fail) {
      EXPECT_EQ(ok, 0u) << where;
      EXPECT_EQ(opened, Bytes(cipher.size(), kUntouched)) << where;
      ++refused;
    } else {
      EXPECT_EQ(ok, 1u) << where;
      EXPECT_EQ(to_hex(opened), r.at("PT")) << where;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 375u);
  // Guards that the file does contain forgeries, so the refusal branch is actually exercised.
  EXPECT_GT(refused, 0u);
}

// The AES-256 cases (13 to 16) of the original GCM paper by McGrew and Viega.
TEST_P(Aes256GcmOnEngine, GcmPaperTestCases) {
  // A 32-byte key made of the same 16 bytes twice. p15 and c15 are 64 bytes each.
  const std::string k15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  const std::string p15 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  const std::string c15 =
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
  // The cases cover an empty text with only a tag, one block, four blocks, and 60 bytes (the first
  // 120 hex digits) with 20 bytes of additional data.
  struct Case {
    std::string key, iv, aad, plain, cipher, tag;
  } cases[] = {
      {std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {std::string(64, '0'), std::string(24, '0'), "", std::string(32, '0'),
       "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {k15, "cafebabefacedbaddecaf888", "", p15, c15, "b094dac5d93471bdec1a502270e3cc6c"},
      {k15, "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       p15.substr(0, 120), c15.substr(0, 120), "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  // Only seal is checked against the paper; opening is covered by the other tests.
  for (const Case& c : cases) {
    Gcm g(from_hex(c.key), from_hex(c.iv), from_hex(c.aad));
    Sealed s = g.seal(from_hex(c.plain));
    EXPECT_EQ(to_hex(s.ciphertext), c.cipher);
    EXPECT_EQ(to_hex(s.tag), c.tag);
  }
}

// Every plaintext length 0..64 with every additional-data length 0..33,
// against OpenSSL's EVP AES-256-GCM, sealed and opened again.
TEST_P(Aes256GcmOnEngine, DifferentialSweepAgainstOpenSsl) {
  Bytes key(32), nonce(12);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0x11 * i + 5);
  for (int i = 0; i < 12; ++i) nonce[i] = static_cast<uint8_t>(0xC3 ^ (i * 29));
  // One Gcm per additional-data length, because additional data is placed only at construction.
  // The lengths 0..33 cross the 16- and 32-byte block boundaries.
  for (size_t aad_len = 0; aad_len <= 33; ++aad_len) {
    Bytes aad(aad_len);
    for (size_t i = 0; i < aad_len; ++i) aad[i] = static_cast<uint8_t>(i * 13 + aad_len);
    Gcm g(key, nonce, aad);
    for (size_t len = 0; len <= 64; ++len) {
      Bytes plain(len);
      for (size_t i = 0; i < len; ++i) plain[i] = static_cast<uint8_t>(i * 31 + len * 7);
      // The failure message names the pair as text length / additional-data length.
      ASSERT_TRUE(agrees_with_openssl(g, plain)) << len << "/" << aad_len;
    }
  }
}

// Values long enough for the wide steps of the hardware engine (eight
// counter blocks, four GHASH blocks at a time) and their remainders.
TEST_P(Aes256GcmOnEngine, LongValuesAgainstOpenSsl) {
  Bytes key(32), nonce(12, 0x5D);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xA7 * i + 1);
  // The data lengths sit under, on and past multiples of 16 and 64, and 200 still fits below kIn.
  for (size_t aad_len : {0, 16, 65, 200}) {
    Bytes aad(aad_len);
    for (size_t i = 0; i < aad_len; ++i) aad[i] = static_cast<uint8_t>(i * 5 + 3);
    Gcm g(key, nonce, aad);
    // The lengths bracket 64, 128 and 256, and 4096 is kMaxValue, the longest text the layout
    // holds.
    for (size_t len : {63, 64, 127, 128, 129, 255, 256, 257, 1000, 4095, 4096}) {
      Bytes plain(len);
      // Because 11 is odd, i * 11 repeats every 256 bytes; adding i >> 8 makes each later stretch
      // differ from the first.
      for (size_t i = 0; i < len; ++i) plain[i] = static_cast<uint8_t>(i * 11 + (i >> 8));
      ASSERT_TRUE(agrees_with_openssl(g, plain)) << len << "/" << aad_len;
    }
  }
}

TEST_P(Aes256GcmOnEngine, AnyFlippedBitIsRefusedAndReleasesNothing) {
  // The 17-byte text is one full block plus one byte, so both a full and a partial block are
  // exercised.
  Bytes key(32, 0x42), nonce(12, 0x24), aad(20), plain(17);
  for (size_t i = 0; i < aad.size(); ++i) aad[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(0xF0 - i);
  Gcm g(key, nonce, aad);
  Sealed s = g.seal(plain);
  const Bytes untouched(plain.size(), kUntouched);
  for (size_t bit = 0; bit < 8 * s.ciphertext.size(); ++bit) {
    Bytes c = s.ciphertext;
    // Bit index b flips bit b % 8 of byte b / 8. For example, bit 13 flips 0x20 in byte 1.
    c[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    auto [ok, opened] = g.open(c, s.tag);
    EXPECT_EQ(ok, 0u) << "ciphertext bit " << bit;
    // A refused open must leave the text-length prefix of the output exactly as filled.
    EXPECT_EQ(opened, untouched);
  }
  for (size_t bit = 0; bit < 128; ++bit) {
    Bytes t = s.tag;
    t[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_EQ(g.open(s.ciphertext, t).first, 0u) << "tag bit " << bit;
  }
  for (size_t bit = 0; bit < 8 * aad.size(); ++bit) {
    // The constructor copied the additional data into memory once, so the flip is made there and
    // undone after the open. The next iteration then starts from the original bytes.
    g.t.raw(kAad)[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_EQ(g.open(s.ciphertext, s.tag).first, 0u) << "aad bit " << bit;
    g.t.raw(kAad)[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
  }
  for (size_t bit = 0; bit < 96; ++bit) {
    // The nonce is flipped in memory and restored the same way.
    g.t.raw(kNonce)[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_EQ(g.open(s.ciphertext, s.tag).first, 0u) << "nonce bit " << bit;
    g.t.raw(kNonce)[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
  }
  // A truncated ciphertext is refused too.
  Bytes shorter(s.ciphertext.begin(), s.ciphertext.end() - 1);
  EXPECT_EQ(g.open(shorter, s.tag).first, 0u);
  // The untouched inputs still open, which also shows every flip above was undone.
  EXPECT_EQ(g.open(s.ciphertext, s.tag), std::make_pair(uint64_t{1}, plain));
}

TEST_P(Aes256GcmOnEngine, AdditionalDataAndTextArePaddedApart) {
  Bytes key(32, 7), nonce(12, 9);
  // Both cases put the same run of bytes 1..7 through additional data and text, split at different
  // points.
  Gcm a(key, nonce, Bytes{1, 2, 3, 4, 5});
  Gcm b(key, nonce, Bytes{1, 2, 3, 4});
  Sealed one = a.seal(Bytes{6, 7});
  // Move the last data byte to the front of the text: the ciphertext of the
  // text differs anyway, so compare the tag of the same ciphertext bytes.
  Sealed other = b.seal(Bytes{5, 6, 7});
  // GCM pads additional data and text to 16-byte blocks separately and hashes their lengths. So
  // moving a byte across the split must change the tag.
  EXPECT_NE(to_hex(one.tag), to_hex(other.tag));
  // Matching OpenSSL shows the differing tag is the correct one, not the result of an error.
  EXPECT_EQ(to_hex(other.tag), to_hex(openssl_seal(key, nonce, Bytes{1, 2, 3, 4}, Bytes{5, 6, 7}).tag));
}

TEST_P(Aes256GcmOnEngine, GhashMultiplyAndBigEndianWords) {
  TestMemory t(4096);
  const Memory& m = t.mem();
  // x * 1 = x, where 1 is the block with only its leftmost bit set.
  Bytes x = from_hex("0388dace60b6a392f328c2b971b2fe78");
  std::memcpy(t.raw(0), x.data(), 16);
  // The multiplier block is 0x80 followed by zeros; TestMemory is expected to start zeroed.
  t.raw(16)[0] = 0x80;
  EXPECT_EQ(ghash_multiply(m, 0, 16), 128u);
  EXPECT_EQ(to_hex(t.raw(0), 16), to_hex(x));
  // H and X1 of test case 2 of the GCM paper (AES-128, H = 66e94bd4...).
  std::memcpy(t.raw(16), from_hex("66e94bd4ef8a2c3b884cfa59ca342b2e").data(), 16);
  // Offset 0 still holds x from the identity check above and is now multiplied in place by H at
  // 16.
  ghash_multiply(m, 0, 16);
  EXPECT_EQ(to_hex(t.raw(0), 16), "5e2ec746917062882c85b0685353deb7");
  EXPECT_EQ(store_be64(m, 64, 0x0102030405060708ull), 8u);
  // The most significant byte is stored first, at offset 64.
  EXPECT_EQ(t.raw(64)[0], 1);
  EXPECT_EQ(load_be64(m, 64), 0x0102030405060708ull);
}

TEST_P(Aes256GcmOnEngine, RangesOutsideTheMemoryFault) {
  // The empty additional data is never copied; its length is passed as 0 below.
  Gcm g(Bytes(32, 1), Bytes(12, 2), {});
  EXPECT_EQ(test::fault_of([&] {
              // Ten output bytes starting two bytes before the end run past the memory, and the
              // test expects a fault.
              aes256_gcm_seal(g.m, kKey, kNonce, kAad, 0, kIn, 10, kMemorySize - 2, kTag, kContext);
            }),
            1);
  EXPECT_EQ(test::fault_of([&] {
              // The test expects open to fault when its context starts 192 bytes before the end.
              aes256_gcm_open(g.m, kKey, kNonce, kAad, 0, kIn, 10, kTag, kOut, kMemorySize - 192);
            }),
            1);
}

TEST(Aes256Gcm, EngineSelection) {
  // Choosing the portable engine always succeeds, and aes_engine() then reports it.
  EXPECT_EQ(aes_select_engine(AesEngine::kPortable), AesEngine::kPortable);
  EXPECT_EQ(aes_engine(), AesEngine::kPortable);
  // Choosing hardware falls back to portable when the instructions are missing. The engine
  // reported afterwards is whatever the call returned.
  EXPECT_EQ(aes_select_engine(AesEngine::kHardware),
            aes_hardware_available() ? AesEngine::kHardware : AesEngine::kPortable);
  EXPECT_EQ(aes_engine(), aes_select_engine(AesEngine::kHardware));
}

// Both engines leave every byte of the context as the other does, after a
// seal, an open and a refused open, so callers and their zeroing see one
// layout.
TEST(Aes256Gcm, EnginesLeaveTheSameContextBytes) {
  // Comparing the two engines needs the hardware engine, so the test is skipped without it.
  if (!aes_hardware_available()) GTEST_SKIP() << "no AES and carry-less multiply instructions";
  Bytes key(32), nonce(12, 0x17);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 3 + 9);
  for (auto [len, aad_len] : {std::pair<size_t, size_t>{0, 0}, {17, 20}, {128, 3}, {4096, 24}}) {
    // Indexed as [engine][step], with engine 0 portable and 1 hardware. Step 0 is after the seal,
    // step 1 after the open and step 2 after the refused open.
    std::string after[2][3];
    for (AesEngine engine : {AesEngine::kPortable, AesEngine::kHardware}) {
      // The test relies on use making engine the current one for this iteration.
      test::UseAesEngine use(engine);
      Gcm g(key, nonce, Bytes(aad_len, 0x33));
      std::string* seen = after[engine == AesEngine::kHardware];
      Sealed s = g.seal(Bytes(len, 0x44));
      seen[0] = to_hex(g.t.raw(kContext), GcmContext::kSize);
      EXPECT_EQ(g.open(s.ciphertext, s.tag).first, 1u);
      seen[1] = to_hex(g.t.raw(kContext), GcmContext::kSize);
      // Flipping one tag bit forces the refused open for step 2.
      s.tag[5] ^= 1;
      EXPECT_EQ(g.open(s.ciphertext, s.tag).first, 0u);
      seen[2] = to_hex(g.t.raw(kContext), GcmContext::kSize);
    }
    // Every context byte after each step must match between the engines.
    for (int step = 0; step < 3; ++step)
      EXPECT_EQ(after[1][step], after[0][step]) << len << "/" << aad_len << " step " << step;
  }
}

}  // namespace
}  // namespace vh
