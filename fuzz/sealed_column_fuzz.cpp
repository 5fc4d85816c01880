// Feeds arbitrary bytes to the opening of a stored column value, and seals
// arbitrary plaintexts and opens them again, all inside a crypto window of
// its own with a fixed key.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.hpp"
#include "core/utf8.hpp"
#include "fuzz/fuzz_target.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_encryption.hpp"
#include "service/trusted/crypto_worker.hpp"

namespace {

constexpr const vh::service_layout::CryptoWindow& cw = vh::service_layout::kWindow;

constexpr char kKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

int64_t no_write(uint64_t, const uint8_t*, uint64_t, uint64_t) { return -1; }
// The key channel gives the fixed key; the random channel counts up.
int64_t fixed_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t) {
  static uint8_t counter = 0;
  if (channel == vh::kChannelDatabaseKey && capacity >= sizeof kKey - 1) {
    std::memcpy(buffer, kKey, sizeof kKey - 1);
    return sizeof kKey - 1;
  }
  if (channel != vh::kChannelRandomBytes) return -1;
  for (uint64_t i = 0; i < capacity; ++i) buffer[i] = counter++;
  return static_cast<int64_t>(capacity);
}
constexpr vh::HostCallTable kCalls{&no_write, &fixed_read};

void require(bool ok) {
  if (!ok) std::abort();
}

void select_names(const vh::Memory& w) {
  w.store_u64(cw.table_name_length, 11);
  w.store_u64(cw.column_name_length, 5);
  w.copy_in(cw.table_name.offset, "credentials", 11);
  w.copy_in(cw.column_name.offset, "notes", 5);
}

bool all_zero(const vh::Memory& w, const vh::Region& r, uint64_t n) {
  const uint8_t* p = w.bytes(r.offset, n);
  for (uint64_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

VARNHOLT_FUZZ_TARGET(sealed_column) {
  std::vector<uint8_t> window(vh::service_layout::kTrustedArea.crypto_window.size);
  const vh::Memory w(window.data(), window.size(), &kCalls);
  vh::init_crypto_texts(w);
  select_names(w);
  if (size > 0 && data[0] == 0 && size - 1 <= vh::kMaxColumnPlaintext &&
      vh::raw_utf8_is_well_formed(data + 1, size - 1)) {
    // Round trip: what is sealed opens to the same bytes.
    const uint64_t n = size - 1;
    w.copy_in(cw.column_input.offset, data + 1, n);
    w.store_u64(cw.input_length, n);
    int64_t sealed = vh::worker_encrypt_column(w, vh::kChannelRandomBytes, vh::kChannelDatabaseKey);
    require(sealed == static_cast<int64_t>(3 + 4 * ((28 + n + 2) / 3)));
    w.move(cw.column_input.offset, cw.output.offset, static_cast<uint64_t>(sealed));
    w.store_u64(cw.input_length, static_cast<uint64_t>(sealed));
    require(vh::worker_decrypt_column(w, vh::kChannelDatabaseKey) == static_cast<int64_t>(n));
    require(n == 0 || std::memcmp(w.bytes(cw.output.offset, n), data + 1, n) == 0);
  } else {
    const uint64_t n = size < vh::kMaxSealedText + 8 ? size : vh::kMaxSealedText + 8;
    if (n) w.copy_in(cw.column_input.offset, data, n);
    w.store_u64(cw.input_length, n);
    int64_t opened = vh::worker_decrypt_column(w, vh::kChannelDatabaseKey);
    require(opened >= -7 && opened <= static_cast<int64_t>(vh::kMaxColumnPlaintext));
    if (opened > 0)
      require(vh::utf8_is_well_formed(w, cw.output.offset, static_cast<uint64_t>(opened)) == 1);
  }
  // Whatever happened, no key and no cipher state is left behind.
  require(all_zero(w, cw.key, cw.key.size) && all_zero(w, cw.key_text, cw.key_text.size) &&
          all_zero(w, cw.worker_scratch, 384));
  return 0;
}
