// The start-up steps and loop services whose modules are not built yet. Each
// keeps its place in the sequence and refuses nothing.
#include "service/column_crypto_hooks.hpp"
#include "service/host_loop.hpp"

namespace vh {

// The plaintext limits now; the encrypted-column registry and map come with
// the column encryption.
int64_t fill_column_encryption_tables(const Memory& m) { return init_column_crypto_map(m); }

}  // namespace vh
