// Our PBKDF2-HMAC-SHA256 and AES-256-GCM against OpenSSL's, on the same
// inputs, side by side in one run. Run a Release build by hand:
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF
//   cmake --build build/rel && build/rel/bin/crypto_bench
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "core/gcm.hpp"
#include "core/hmac.hpp"

namespace {

constexpr uint64_t kIterations = 600'000;
constexpr uint64_t kValueSize = 4096;
// Byte offsets into the one block that both implementations read and write: our functions take
// these offsets into the Memory, and OpenSSL takes pointers from at(). The salt is 16 bytes at
// 256, the key 32 at 512, the nonce 12 at 576, the tag 16 at 592 and the additional data 24 at
// 640; the cipher text starts at 8192 + 4096 = 12288 and ends at 16384, inside the 65536-byte
// block.
constexpr uint64_t kPassword = 0;
constexpr uint64_t kSalt = 256;
constexpr uint64_t kKey = 512;
constexpr uint64_t kNonce = 576;
constexpr uint64_t kTag = 592;
constexpr uint64_t kAad = 640;
constexpr uint64_t kAadSize = 24;
constexpr uint64_t kOut = 1024;
constexpr uint64_t kScratch = 2048;
constexpr uint64_t kContext = 4096;
constexpr uint64_t kPlain = 8192;
constexpr uint64_t kCipher = kPlain + kValueSize;
constexpr uint64_t kBenchMemory = 65536;

const char kPasswordText[] = "correct horse battery staple";
// Subtracting one drops the terminating NUL, so the password is its 28 characters.
constexpr uint64_t kPasswordSize = sizeof kPasswordText - 1;

// Each benchmark builds its own Bench, so every run starts from the same fixed inputs.
struct Bench {
  std::vector<uint8_t> block = std::vector<uint8_t>(kBenchMemory);
  // This member must stay declared after block, because members are initialised in declaration
  // order and m needs block's storage to exist already.
  vh::Memory m{block.data(), block.size()};
  Bench() {
    std::memcpy(block.data() + kPassword, kPasswordText, kPasswordSize);
    for (uint64_t i = 0; i < 16; ++i) block[kSalt + i] = static_cast<uint8_t>(i);
    for (uint64_t i = 0; i < 32; ++i) block[kKey + i] = static_cast<uint8_t>(0x40 + i);
    for (uint64_t i = 0; i < 12; ++i) block[kNonce + i] = static_cast<uint8_t>(0x90 + i);
    for (uint64_t i = 0; i < kAadSize; ++i) block[kAad + i] = static_cast<uint8_t>('a' + i);
    // The value i * 7 is truncated to a byte, giving a repeating but varied plaintext.
    for (uint64_t i = 0; i < kValueSize; ++i) block[kPlain + i] = static_cast<uint8_t>(i * 7);
  }
  uint8_t* at(uint64_t offset) { return block.data() + offset; }
};

void BM_Pbkdf2_Ours(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    // This derives a 32-byte key at kOut, with kScratch as working space.
    vh::pbkdf2_hmac_sha256(b.m, kPassword, kPasswordSize, kSalt, 16, kIterations, kOut, 32,
                           kScratch);
    // Marking the block as used keeps the compiler from discarding the work as dead.
    benchmark::DoNotOptimize(b.block.data());
  }
}

// The same on the portable SHA-256 code, for the record.
void BM_Pbkdf2_OursPortable(benchmark::State& state) {
  // The portable engine is chosen before the shared body runs, and the hardware engine is asked
  // for again afterwards for the benchmarks that follow.
  vh::sha256_select_engine(vh::Sha256Engine::kPortable);
  BM_Pbkdf2_Ours(state);
  vh::sha256_select_engine(vh::Sha256Engine::kHardware);
}

void BM_Pbkdf2_OpenSsl(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    // The output goes to the same kOut as ours, from the same salt and iteration count.
    PKCS5_PBKDF2_HMAC(kPasswordText, kPasswordSize, b.at(kSalt), 16, kIterations, EVP_sha256(), 32,
                      b.at(kOut));
    benchmark::DoNotOptimize(b.block.data());
  }
}

void BM_GcmSeal4096_Ours(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    vh::aes256_gcm_seal(b.m, kKey, kNonce, kAad, kAadSize, kPlain, kValueSize, kCipher, kTag,
                        kContext);
    benchmark::DoNotOptimize(b.block.data());
  }
}

void BM_GcmOpen4096_Ours(benchmark::State& state) {
  Bench b;
  // Sealing once before the loop gives every open a valid cipher text and tag; each open writes
  // the same plaintext back to kPlain.
  vh::aes256_gcm_seal(b.m, kKey, kNonce, kAad, kAadSize, kPlain, kValueSize, kCipher, kTag,
                      kContext);
  for (auto _ : state) {
    if (vh::aes256_gcm_open(b.m, kKey, kNonce, kAad, kAadSize, kCipher, kValueSize, kTag, kPlain,
                            kContext) != 1)
      state.SkipWithError("tag mismatch");
    benchmark::DoNotOptimize(b.block.data());
  }
}

// The same on the portable AES and GHASH code, for the record.
void BM_GcmSeal4096_OursPortable(benchmark::State& state) {
  vh::aes_select_engine(vh::AesEngine::kPortable);
  BM_GcmSeal4096_Ours(state);
  vh::aes_select_engine(vh::AesEngine::kHardware);
}

void BM_GcmOpen4096_OursPortable(benchmark::State& state) {
  vh::aes_select_engine(vh::AesEngine::kPortable);
  BM_GcmOpen4096_Ours(state);
  vh::aes_select_engine(vh::AesEngine::kHardware);
}

// One whole seal or open through EVP per iteration, context set-up included,
// as the program would run it for one column value.
bool openssl_gcm(Bench& b, bool seal) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  bool ok = true;
  uint8_t* in = b.at(seal ? kPlain : kCipher);
  // Opening writes to offset 3072 (kOut + kScratch) instead of kPlain, so the plaintext stays as
  // it was sealed.
  uint8_t* out = b.at(seal ? kCipher : kOut + kScratch);
  if (seal) {
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, b.at(kKey), b.at(kNonce));
    // An update with a null output buffer feeds the additional data only.
    EVP_EncryptUpdate(ctx, nullptr, &n, b.at(kAad), kAadSize);
    EVP_EncryptUpdate(ctx, out, &n, in, kValueSize);
    EVP_EncryptFinal_ex(ctx, out + n, &n);
    // The tag exists only after Final, so it is read last.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, b.at(kTag));
  } else {
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, b.at(kKey), b.at(kNonce));
    EVP_DecryptUpdate(ctx, nullptr, &n, b.at(kAad), kAadSize);
    EVP_DecryptUpdate(ctx, out, &n, in, kValueSize);
    // The expected tag must be set before Final, which checks it and returns 1 only on a match.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, b.at(kTag));
    ok = EVP_DecryptFinal_ex(ctx, out + n, &n) == 1;
  }
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void BM_GcmSeal4096_OpenSsl(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    openssl_gcm(b, true);
    benchmark::DoNotOptimize(b.block.data());
  }
}

void BM_GcmOpen4096_OpenSsl(benchmark::State& state) {
  Bench b;
  // Sealing once produces the tag that every open in the loop checks.
  openssl_gcm(b, true);
  for (auto _ : state) {
    if (!openssl_gcm(b, false)) state.SkipWithError("tag mismatch");
    benchmark::DoNotOptimize(b.block.data());
  }
}

// Each PBKDF2 call runs 600,000 iterations, so these benchmarks report milliseconds and run for at
// least two seconds.
BENCHMARK(BM_Pbkdf2_Ours)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Pbkdf2_OursPortable)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Pbkdf2_OpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_GcmSeal4096_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GcmSeal4096_OursPortable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GcmSeal4096_OpenSsl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GcmOpen4096_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GcmOpen4096_OursPortable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GcmOpen4096_OpenSsl)->Unit(benchmark::kMicrosecond);

}  // namespace

// This supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
