#include "service/column_crypto_hooks.hpp"

#include "host/api/memory_map.hpp"

namespace vh {

namespace {
constexpr uint64_t kMaxPlaintext = 4'096;
}  // namespace

int64_t init_column_crypto_map(const Memory& m) {
  m.store_u64(memory_map::kMaxPlaintextParameterWord, kMaxPlaintext);
  m.store_u64(memory_map::kMaxPlaintextCellWord, kMaxPlaintext);
  return 0;
}

int64_t encrypt_param(const Memory&, uint64_t, uint64_t, uint64_t, uint64_t) { return -1; }

int64_t decrypt_cell(const Memory&, uint64_t, uint64_t, uint64_t, uint64_t) { return -1; }

}  // namespace vh
