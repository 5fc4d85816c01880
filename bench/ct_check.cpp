// Checks under valgrind's memcheck that AES-256, GHASH, GCM sealing, the tag
// comparison and PBKDF2 neither branch on nor index memory by secret data:
// the secrets are marked undefined, so any such use is reported as a
// "conditional jump depends on uninitialised value" or "use of uninitialised
// value" error. Build in Release (the optimised code is what is checked) and
// run: valgrind --error-exitcode=1 build/rel/bin/ct_check
#include <valgrind/memcheck.h>

#include <cstdio>
#include <vector>

#include "core/gcm.hpp"
#include "core/hmac.hpp"

int main() {
  std::vector<uint8_t> block(65536, 0x5A);
  vh::Memory m(block.data(), block.size());
  constexpr uint64_t kKey = 0, kNonce = 64, kAad = 128, kPlain = 1024, kCipher = 2048,
                     kTag = 96, kContext = 4096, kScratch = 8192, kOut = 12288;
  // Key, plaintext, additional data and the password are secret.
  VALGRIND_MAKE_MEM_UNDEFINED(block.data() + kKey, 32);
  // Both AES engines are checked (the hardware one where the processor has
  // it); 300 bytes reach the wide counter and GHASH steps and their tails.
  uint8_t equal = 0;
  for (vh::AesEngine engine : {vh::AesEngine::kPortable, vh::AesEngine::kHardware}) {
    bool hardware = vh::aes_select_engine(engine) == vh::AesEngine::kHardware;
    std::printf("AES engine: %s\n", hardware ? "hardware" : "portable");
    VALGRIND_MAKE_MEM_UNDEFINED(block.data() + kPlain, 300);
    VALGRIND_MAKE_MEM_UNDEFINED(block.data() + kAad, 70);
    vh::aes256_gcm_seal(m, kKey, kNonce, kAad, 70, kPlain, 300, kCipher, kTag, kContext);
    // Opening computes the tag and compares it without early exit; only the
    // final yes or no may decide a branch, so it is declared public here.
    vh::gcm_init(m, kKey, kContext);
    vh::gcm_compute_tag(m, kContext, kNonce, kAad, 70, kCipher, 300, kOut);
    equal = vh::constant_time_equal(m, kOut, kTag, 16);
    VALGRIND_MAKE_MEM_DEFINED(&equal, 1);
  }
  VALGRIND_MAKE_MEM_UNDEFINED(block.data() + kPlain, 28);
  vh::pbkdf2_hmac_sha256(m, kPlain, 28, kAad, 16, 1000, kOut, 32, kScratch);
  std::printf("checked (tag %s)\n", equal ? "matches" : "differs");
  return 0;
}
