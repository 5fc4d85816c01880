// Reading the public test vector files (NIST CAVP .rsp and the RFC text
// files in the same "name = value" form); their values are hex text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/aes256.hpp"
#include "core/sha256.hpp"
#include "support/hex_text.hpp"

namespace vh::test {

// The SHA-256 and AES engines this processor runs: the portable one always,
// the hardware one where it exists; the default engine comes last.
std::vector<Sha256Engine> sha256_engines();
std::vector<AesEngine> aes_engines();

// Selects an engine for one scope and restores the default after.
template <typename Engine, Engine (*select)(Engine)>
class UseEngine {
 public:
  explicit UseEngine(Engine e) { select(e); }
  ~UseEngine() { select(Engine::kHardware); }
  UseEngine(const UseEngine&) = delete;
  UseEngine& operator=(const UseEngine&) = delete;
};
using UseSha256Engine = UseEngine<Sha256Engine, sha256_select_engine>;
using UseAesEngine = UseEngine<AesEngine, aes_select_engine>;

template <typename Engine>
const char* engine_name(Engine e) {
  return e == Engine::kHardware ? "hardware" : "portable";
}

// One test case: its "name = value" lines plus the values of the section
// headers above it ("[IVlen = 96]" gives IVlen; "[ENCRYPT]" gives section).
struct VectorRecord {
  std::map<std::string, std::string> fields;
  bool fail = false;  // a "FAIL" line: the decryption must be refused
  const std::string& at(const std::string& name) const;
  bool has(const std::string& name) const { return fields.count(name) != 0; }
  uint64_t number(const std::string& name) const { return std::stoull(at(name)); }
};

// All records of a vector file in the vector folder. Throws with a clear
// message when the folder or the file is missing.
std::vector<VectorRecord> read_vector_file(const std::string& name);

}  // namespace vh::test
