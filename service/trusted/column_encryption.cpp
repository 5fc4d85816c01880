// The six encrypted columns: the registry, the per-statement map of which
// parameters and result columns carry them, and the sealing and opening of
// one value in the crypto window for the database bridge.
#include <array>
#include <string_view>

#include "core/wipe.hpp"
#include "host/api/memory_map.hpp"
#include "host/api/statements.hpp"
#include "service/layout.hpp"
#include "service/trusted/column_crypto_hooks.hpp"
#include "service/trusted/column_encryption.hpp"
#include "service/trusted/crypto_window.hpp"
#include "service/trusted/crypto_worker.hpp"
#include "service/trusted/db_bridge.hpp"

namespace vh {
namespace {

using namespace service_layout;
constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t kNameField = 64;

struct ColumnName {
  std::string_view table, column;
};
// In EncryptedColumn index order.
constexpr std::array<ColumnName, kEncryptedColumnCount> kEncryptedColumns{{
    {"accounts", "account_number"},
    {"accounts", "routing_number"},
    {"credentials", "username"},
    {"credentials", "password"},
    {"credentials", "secrets"},
    {"credentials", "notes"},
}};

constexpr uint64_t kAccountNumber = 0, kRoutingNumber = 1, kUsername = 2, kPassword = 3, kSecrets = 4,
                   kNotes = 5;

struct Pair {
  uint64_t position, column;
};
// One filled QueryCryptoMap entry: a statement of one catalog and its pairs,
// parameters first.
struct MapEntry {
  uint64_t catalog, statement;
  uint64_t params, columns;
  std::array<Pair, kCryptoMapPairs> pairs;
};

// Never constexpr: reached while the map below is built, it stops the build.
inline void encrypted_positions_run_past_the_statement() {}

// `count` encrypted columns from `first` on, of the cells a read answers or
// of the parameters a write takes.
constexpr MapEntry entry(uint64_t catalog, uint64_t statement, uint64_t positions, bool params,
                         uint64_t first, std::array<uint64_t, 4> columns, uint64_t count) {
  if (first + count > positions) encrypted_positions_run_past_the_statement();
  MapEntry e{catalog, statement, params ? count : 0, params ? 0 : count, {}};
  for (uint64_t k = 0; k < count; ++k) e.pairs[k] = {first + k, columns[k]};
  return e;
}
constexpr std::array<uint64_t, 4> kAccountNumbers{kAccountNumber, kRoutingNumber};
constexpr std::array<uint64_t, 4> kCredentialValues{kUsername, kPassword, kSecrets, kNotes};

// The two account numbers at first and first + 1; the four credential values
// at first to first + 3.
constexpr MapEntry account_numbers(ReadStatement s, uint64_t first) {
  return entry(kCatalogRead, s.index, s.columns, false, first, kAccountNumbers, 2);
}
constexpr MapEntry account_numbers(WriteStatement s, uint64_t first) {
  return entry(kCatalogWrite, s.index, s.parameters, true, first, kAccountNumbers, 2);
}
constexpr MapEntry credential_values(ReadStatement s, uint64_t first) {
  return entry(kCatalogRead, s.index, s.columns, false, first, kCredentialValues, 4);
}
constexpr MapEntry credential_values(WriteStatement s, uint64_t first) {
  return entry(kCatalogWrite, s.index, s.parameters, true, first, kCredentialValues, 4);
}

// Every statement of both catalogs that names one of the six columns.
constexpr std::array kFilledEntries{
    account_numbers(stmt::R4_every_account, 16),
    account_numbers(stmt::R5_one_account, 16),
    credential_values(stmt::R6_every_credentials_row, 5),
    credential_values(stmt::R7_one_credentials_row_by_id, 5),
    account_numbers(stmt::R38_account_numbers, 0),
    credential_values(stmt::R70_one_credential_with_its_values, 3),
    account_numbers(stmt::W6_update_an_account, 16),
    account_numbers(stmt::W7_insert_an_account, 15),
    credential_values(stmt::W9_update_a_credentials_row, 5),
    credential_values(stmt::W10_insert_a_credentials_row, 4),
    account_numbers(stmt::W57_open_an_account, 11),
    account_numbers(stmt::W60_an_accounts_numbers, 0),
    credential_values(stmt::W63_add_a_credential, 3),
    credential_values(stmt::W64_edit_a_credential, 2),
};

constexpr std::string_view kHashPrefix = "$pbkdf2-sha256$";
constexpr std::string_view kSealedPrefix = "v1:";
constexpr std::string_view kAadLabel = "tamarindorv column v1\n";
static_assert(kHashPrefix.size() == cw.hash_prefix_text.size && kSealedPrefix.size() == cw.sealed_prefix_text.size &&
              kAadLabel.size() == cw.aad_label_text.size);

uint64_t registry_entry(uint64_t area, uint64_t column) {
  return service_place(area, kTrustedArea.encrypted_columns) + column * kEncryptedColumnEntrySize;
}

// Copies a value from the working memory into the window's column input;
// false when it does not fit there.
bool load_column_input(const Memory& m, const Memory& w, uint64_t text, uint64_t length) {
  if (length > cw.column_input.size) return false;
  const uint8_t* from = m.bytes(text, length);
  w.copy_in(cw.column_input.offset, from, length);
  w.store_u64(cw.input_length, length);
  return true;
}

// Everything encrypt_param and decrypt_cell leave in the window that the
// bridge does not clear itself.
void clear_after_value(const Memory& w) {
  w.store_u64(cw.input_length, 0);
  w.store_u64(cw.table_name_length, 0);
  w.store_u64(cw.column_name_length, 0);
  w.fill(cw.fixed_texts.offset, cw.fixed_texts.size, 0);
  w.fill(cw.additional_data.offset, cw.additional_data.size, 0);
  w.store_u8(cw.status_byte, 0);
}

}  // namespace

int64_t init_crypto_texts(const Memory& w) {
  w.copy_in(cw.hash_prefix_text.offset, kHashPrefix.data(), kHashPrefix.size());
  w.copy_in(cw.sealed_prefix_text.offset, kSealedPrefix.data(), kSealedPrefix.size());
  w.copy_in(cw.aad_label_text.offset, kAadLabel.data(), kAadLabel.size());
  return 0;
}

int64_t select_encrypted_column(const Memory& m, uint64_t area, const Memory& w, uint64_t column) {
  if (column >= kEncryptedColumnCount) return -1;
  const uint64_t entry = registry_entry(area, column);
  w.store_u64(cw.table_name_length, m.load_u64(entry));
  w.store_u64(cw.column_name_length, m.load_u64(entry + 8));
  w.copy_in(cw.table_name.offset, m.bytes(entry + 16, kNameField), kNameField);
  w.copy_in(cw.column_name.offset, m.bytes(entry + 16 + kNameField, kNameField), kNameField);
  return 0;
}

int64_t wipe_field_buffers(const Memory& w) {
  w.fill(cw.column_input.offset, cw.column_input.size, 0);
  w.fill(cw.table_name.offset, cw.kNamesWipeBytes, 0);
  return 0;
}

int64_t init_column_crypto_map(const Memory& m) {
  const uint64_t area = kRegions.service_area.offset;
  m.store_u64(kTrustedArea.plaintext_limits.offset, kMaxColumnPlaintext);
  m.store_u64((kTrustedArea.plaintext_limits.offset + 8), kMaxColumnPlaintext);
  for (uint64_t i = 0; i < kEncryptedColumns.size(); ++i) {
    const uint64_t entry = registry_entry(area, i);
    const ColumnName& c = kEncryptedColumns[i];
    m.fill(entry, kEncryptedColumnEntrySize, 0);
    m.store_u64(entry, c.table.size());
    m.store_u64(entry + 8, c.column.size());
    m.copy_in(entry + 16, c.table.data(), c.table.size());
    m.copy_in(entry + 16 + kNameField, c.column.data(), c.column.size());
  }
  for (const MapEntry& e : kFilledEntries) {
    const uint64_t at = kTrustedArea.crypto_map.offset +
                        (e.catalog * kCryptoMapStatements + e.statement) * kCryptoMapEntrySize;
    m.fill(at, kCryptoMapEntrySize, 0);
    m.store_u64(at, e.params);
    m.store_u64(at + 8, e.columns);
    for (uint64_t k = 0; k < e.params + e.columns; ++k) {
      m.store_u64(at + 16 + 16 * k, e.pairs[k].position);
      m.store_u64(at + 24 + 16 * k, e.pairs[k].column);
    }
  }
  return 0;
}

int64_t encrypt_param(const Memory& m, uint64_t area, uint64_t text, uint64_t length, uint64_t column) {
  const Memory w = crypto_window(m, area);
  // The plaintext and the names leave the window whatever the outcome; a
  // fault also takes the output with it.
  ZeroOnExit input_wipe(w, cw.column_input.offset, cw.column_input.size);
  ZeroOnExit names_wipe(w, cw.table_name.offset, cw.kNamesWipeBytes);
  ZeroOnFault output_wipe(w, cw.output.offset, cw.output.size);
  init_crypto_texts(w);
  int64_t result = -1;
  if (load_column_input(m, w, text, length) && select_encrypted_column(m, area, w, column) == 0)
    result = worker_encrypt_column(w, kChannelRandomBytes, kChannelDatabaseKey);
  wipe_field_buffers(w);
  clear_after_value(w);
  return result;
}

int64_t decrypt_cell(const Memory& m, uint64_t area, uint64_t text, uint64_t length, uint64_t column) {
  const Memory w = crypto_window(m, area);
  // On a fault the stored text, the plaintext and the names go too; otherwise
  // the bridge takes the plaintext and clears them itself.
  ZeroOnFault input_wipe(w, cw.column_input.offset, cw.kInputWipeBytes);
  ZeroOnFault output_wipe(w, cw.output.offset, cw.output.size);
  ZeroOnFault names_wipe(w, cw.table_name.offset, cw.kNamesWipeBytes);
  init_crypto_texts(w);
  // A stored text longer than the column input runs on into the output.
  int64_t result = -1;
  if (length <= kMaxSealedText && select_encrypted_column(m, area, w, column) == 0) {
    w.copy_in(cw.column_input.offset, m.bytes(text, length), length);
    w.store_u64(cw.input_length, length);
    result = worker_decrypt_column(w, kChannelDatabaseKey);
  }
  w.fill(cw.table_name.offset, cw.kNamesWipeBytes, 0);
  clear_after_value(w);
  return result;
}

}  // namespace vh
