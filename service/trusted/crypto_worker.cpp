#include "service/trusted/crypto_worker.hpp"

#include "core/base64.hpp"
#include "core/gcm.hpp"
#include "core/hmac.hpp"
#include "core/http_response.hpp"
#include "core/utf8.hpp"
#include "core/wipe.hpp"
#include "service/layout.hpp"
#include "service/text.hpp"
#include "service/trusted/db_key.hpp"

namespace vh {
namespace {

constexpr const service_layout::CryptoWindow& cw = service_layout::kWindow;

constexpr uint64_t kHashPrefixLength = cw.hash_prefix_text.size;  // "$pbkdf2-sha256$"
constexpr uint64_t kSealedPrefixLength = cw.sealed_prefix_text.size;  // "v1:"
constexpr uint64_t kSealedHead = kGcmNonceSize + kGcmTagSize;  // nonce, then tag
constexpr uint64_t kSealedTextRoom = 6'000;                    // base64 behind "v1:"
constexpr uint64_t kMinSaltSize = 8;
constexpr uint64_t kMinStoredHashSize = 16;
constexpr uint64_t kMaxDecodedSegment = 64;
constexpr uint64_t kMaxIterationDigits = 9;
constexpr uint64_t kHashAreaWipe = 64;
constexpr uint8_t kDollar = '$';

static_assert(kSealedPrefixLength + kSealedTextRoom <= cw.output.size);
static_assert(kSealedHead + kMaxColumnPlaintext <= cw.sealed_block.size);
static_assert(kMaxDecodedSegment <= cw.salt.size && kMaxDecodedSegment <= cw.hash.size &&
              kMaxDecodedSegment <= cw.recomputed_hash.size);
static_assert(pbkdf2_scratch_size(kMaxDecodedSegment) <= cw.worker_scratch.size);
static_assert(GcmContext::kSize <= cw.worker_scratch.size);

uint64_t stored(uint64_t position) { return cw.stored_hash.offset + position; }

uint64_t put_byte(const Memory& w, uint64_t dest, uint8_t byte) {
  w.store_u8(dest, byte);
  return dest + 1;
}

// Both name lengths lie in 1 to 64.
bool names_fit(uint64_t table_length, uint64_t column_length) {
  return table_length >= 1 && table_length <= kMaxColumnNameLength && column_length >= 1 &&
         column_length <= kMaxColumnNameLength;
}

}  // namespace

uint64_t write_decimal_u64(const Memory& w, uint64_t dest, uint64_t value) {
  return dest + decimal_write(w, value, dest, kDecimalMaxDigits, cw.status_byte);
}

uint64_t find_dollar(const Memory& w, uint64_t start, uint64_t end) {
  if (start >= end) return end;
  const uint8_t* p = w.bytes(stored(start), end - start);
  for (uint64_t i = 0; i < end - start; ++i)
    if (p[i] == kDollar) return start + i;
  return end;
}

int64_t decode_hash_segment(const Memory& w, uint64_t start, uint64_t end, uint64_t dest) {
  if (start >= end) return -1;
  const uint64_t length = end - start;
  uint64_t n = base64_decode(w, stored(start), length, dest, kMaxDecodedSegment, cw.status_byte);
  if (w.load_u8(cw.status_byte) != 1) return -1;
  // Only the canonical form counts: encoding the bytes again must give the
  // segment back exactly (no URL-safe letters, no missing "=", no stray bits).
  ZeroOnExit wipe(w, cw.reencoding.offset, cw.reencoding.size);
  uint64_t again = base64_encode_std(w, dest, n, cw.reencoding.offset, cw.reencoding.size, cw.status_byte);
  if (w.load_u8(cw.status_byte) != 1 || again != length) return -1;
  const uint8_t* a = w.bytes(cw.reencoding.offset, length);
  const uint8_t* b = w.bytes(stored(start), length);
  for (uint64_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return -1;
  return static_cast<int64_t>(n);
}

int64_t build_column_aad(const Memory& w, uint64_t table_length, uint64_t column_length) {
  if (!names_fit(table_length, column_length)) return -1;
  const uint8_t* table = w.bytes(cw.table_name.offset, table_length);
  const uint8_t* column = w.bytes(cw.column_name.offset, column_length);
  for (uint64_t i = 0; i < table_length; ++i)
    if (table[i] > 0x7F) return -1;
  for (uint64_t i = 0; i < column_length; ++i)
    if (column[i] > 0x7F) return -1;
  const uint64_t total = cw.aad_label_text.size + table_length + 1 + column_length;
  uint8_t* out = w.bytes(cw.additional_data.offset, total);
  auto lower = [](uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
  uint64_t at = put_bytes(w, cw.additional_data.offset, cw.aad_label_text.offset, cw.aad_label_text.size) -
                cw.additional_data.offset;
  for (uint64_t i = 0; i < table_length; ++i) out[at++] = lower(table[i]);
  out[at++] = '\n';
  for (uint64_t i = 0; i < column_length; ++i) out[at++] = lower(column[i]);
  return static_cast<int64_t>(total);
}

int64_t worker_hash_password(const Memory& w, uint64_t random_channel) {
  const uint64_t password_length = w.load_u64(cw.password_length);
  const uint64_t iterations = w.load_u64(cw.iterations);
  if (password_length > kMaxPasswordLength) return -1;
  if (iterations == 0 || iterations > kMaxHashIterations) return -2;
  int64_t got = w.host_read(random_channel, cw.salt.offset, kPasswordSaltSize);
  if (got < 0) raise_fault(FaultCode::kChannelFailed);
  if (static_cast<uint64_t>(got) != kPasswordSaltSize) return -3;
  ZeroOnExit hash_wipe(w, cw.hash.offset, kHashAreaWipe);
  pbkdf2_hmac_sha256(w, cw.password.offset, password_length, cw.salt.offset, kPasswordSaltSize, iterations,
                     cw.hash.offset, kPasswordHashSize, cw.worker_scratch.offset);
  uint64_t at = put_bytes(w, cw.output.offset, cw.hash_prefix_text.offset, kHashPrefixLength);
  at = write_decimal_u64(w, at, iterations);
  at = put_byte(w, at, kDollar);
  at += base64_encode_std(w, cw.salt.offset, kPasswordSaltSize, at, base64_padded_length(kPasswordSaltSize),
                          cw.status_byte);
  at = put_byte(w, at, kDollar);
  at += base64_encode_std(w, cw.hash.offset, kPasswordHashSize, at, base64_padded_length(kPasswordHashSize),
                          cw.status_byte);
  pbkdf2_wipe_scratch(w, cw.worker_scratch.offset, kPasswordSaltSize);
  return static_cast<int64_t>(at - cw.output.offset);
}

int64_t worker_verify_password(const Memory& w) {
  const uint64_t password_length = w.load_u64(cw.password_length);
  const uint64_t length = w.load_u64(cw.stored_hash_length);
  if (password_length > kMaxPasswordLength || length == 0 || length > kMaxStoredHashLength) return -1;
  const uint8_t* text = w.bytes(cw.stored_hash.offset, length);
  for (uint64_t i = 0; i < length; ++i)
    if (text[i] < 0x21 || text[i] > 0x7E) return -2;
  const uint8_t* prefix = w.bytes(cw.hash_prefix_text.offset, kHashPrefixLength);
  if (length < kMinStoredHashSize) return -3;
  for (uint64_t i = 0; i < kHashPrefixLength; ++i)
    if (text[i] != prefix[i]) return -3;

  uint64_t pos = kHashPrefixLength, iterations = 0, digits = 0;
  for (;; ++pos) {
    if (pos == length) return -4;
    uint8_t c = text[pos];
    if (c == kDollar) break;
    if (c < '0' || c > '9' || digits == kMaxIterationDigits || (digits == 0 && c == '0')) return -4;
    iterations = iterations * 10 + (c - '0');
    ++digits;
  }
  if (digits == 0) return -4;
  if (iterations > kMaxHashIterations) return -5;

  const uint64_t salt_start = pos + 1;
  const uint64_t salt_end = find_dollar(w, salt_start, length);
  if (salt_end == length) return -6;
  int64_t salt_length = decode_hash_segment(w, salt_start, salt_end, cw.salt.offset);
  if (salt_length < static_cast<int64_t>(kMinSaltSize)) return -6;
  const uint64_t hash_start = salt_end + 1;
  if (find_dollar(w, hash_start, length) != length) return -7;
  int64_t hash_length = decode_hash_segment(w, hash_start, length, cw.hash.offset);
  if (hash_length < static_cast<int64_t>(kMinStoredHashSize)) return -7;

  const uint64_t salt_size = static_cast<uint64_t>(salt_length), hash_size = static_cast<uint64_t>(hash_length);
  uint8_t match;
  {
    ZeroOnExit recomputed_wipe(w, cw.recomputed_hash.offset, kHashAreaWipe);
    pbkdf2_hmac_sha256(w, cw.password.offset, password_length, cw.salt.offset, salt_size, iterations,
                       cw.recomputed_hash.offset, hash_size, cw.worker_scratch.offset);
    match = constant_time_equal(w, cw.recomputed_hash.offset, cw.hash.offset, hash_size);
    pbkdf2_wipe_scratch(w, cw.worker_scratch.offset, salt_size);
  }
  const bool rehash = match == 1 && (iterations < kPasswordHashIterations || salt_size != kPasswordSaltSize ||
                                     hash_size != kPasswordHashSize);
  w.store_u64(cw.match, match == 1 ? 1 : 0);
  w.store_u64(cw.needs_rehash, rehash ? 1 : 0);
  return 0;
}

int64_t worker_encrypt_column(const Memory& w, uint64_t random_channel, uint64_t key_channel) {
  const uint64_t n = w.load_u64(cw.input_length);
  const uint64_t table_length = w.load_u64(cw.table_name_length);
  const uint64_t column_length = w.load_u64(cw.column_name_length);
  if (n > kMaxColumnPlaintext) return -1;
  if (!names_fit(table_length, column_length)) return -2;
  const uint64_t block = cw.sealed_block.offset;
  {
    // The key and the cipher state are zeroed on every way out, a fault
    // included, and before the sealed block is encoded.
    ZeroOnExit key_wipe(w, cw.key.offset, cw.key.size);
    ZeroOnExit context_wipe(w, cw.worker_scratch.offset, GcmContext::kSize);
    if (load_db_key(w, key_channel) < 0) return -3;
    int64_t aad_length = build_column_aad(w, table_length, column_length);
    if (aad_length < 0) return -4;
    int64_t got = w.host_read(random_channel, cw.nonce.offset, kGcmNonceSize);
    if (got < 0) raise_fault(FaultCode::kChannelFailed);
    if (static_cast<uint64_t>(got) != kGcmNonceSize) return -5;
    aes256_gcm_seal(w, cw.key.offset, cw.nonce.offset, cw.additional_data.offset,
                    static_cast<uint64_t>(aad_length), cw.column_input.offset, n, block + kSealedHead,
                    block + kGcmNonceSize, cw.worker_scratch.offset);
  }
  w.move(block, cw.nonce.offset, kGcmNonceSize);
  uint64_t at = put_bytes(w, cw.output.offset, cw.sealed_prefix_text.offset, kSealedPrefixLength);
  uint64_t chars = base64_encode_std(w, block, kSealedHead + n, at, kSealedTextRoom, cw.status_byte);
  if (w.load_u8(cw.status_byte) != 1) return -6;
  return static_cast<int64_t>(kSealedPrefixLength + chars);
}

int64_t worker_decrypt_column(const Memory& w, uint64_t key_channel) {
  const uint64_t n = w.load_u64(cw.input_length);
  if (n < kMinSealedText || n > kMaxSealedText) return -1;
  // A text longer than the column input runs on into the output behind it.
  const uint8_t* text = w.bytes(cw.column_input.offset, n);
  const uint8_t* prefix = w.bytes(cw.sealed_prefix_text.offset, kSealedPrefixLength);
  for (uint64_t i = 0; i < kSealedPrefixLength; ++i)
    if (text[i] != prefix[i]) return -1;
  for (uint64_t i = 0; i < n; ++i)
    if (is_key_space(text[i])) return -2;
  const uint64_t block = cw.sealed_block.offset;
  uint64_t decoded = base64_decode(w, cw.column_input.offset + kSealedPrefixLength, n - kSealedPrefixLength,
                                   block, cw.sealed_block.size, cw.status_byte);
  if (w.load_u8(cw.status_byte) != 1 || decoded < kSealedHead || decoded - kSealedHead > kMaxColumnPlaintext)
    return -2;
  const uint64_t table_length = w.load_u64(cw.table_name_length);
  const uint64_t column_length = w.load_u64(cw.column_name_length);
  if (!names_fit(table_length, column_length)) return -3;
  const uint64_t length = decoded - kSealedHead;
  uint64_t opened;
  {
    ZeroOnExit key_wipe(w, cw.key.offset, cw.key.size);
    ZeroOnExit context_wipe(w, cw.worker_scratch.offset, GcmContext::kSize);
    if (load_db_key(w, key_channel) < 0) return -4;
    int64_t aad_length = build_column_aad(w, table_length, column_length);
    if (aad_length < 0) return -5;
    opened = aes256_gcm_open(w, cw.key.offset, block, cw.additional_data.offset,
                             static_cast<uint64_t>(aad_length), block + kSealedHead, length, block + kGcmNonceSize,
                             cw.output.offset, cw.worker_scratch.offset);
  }
  if (opened != 1) return -6;
  if (utf8_is_well_formed(w, cw.output.offset, length) == 0) {
    w.fill(cw.output.offset, kMaxColumnPlaintext, 0);
    return -7;
  }
  return static_cast<int64_t>(length);
}

int64_t crypto_worker_dispatch(const Memory& w, uint64_t random_channel, uint64_t key_channel) {
  switch (w.load_u64(cw.operation)) {
    case kWorkerHashPassword:
      return worker_hash_password(w, random_channel);
    case kWorkerVerifyPassword:
      return worker_verify_password(w);
    case kWorkerEncryptColumn:
      return worker_encrypt_column(w, random_channel, key_channel);
    case kWorkerDecryptColumn:
      return worker_decrypt_column(w, key_channel);
    default:
      return kWorkerUnknownOperation;
  }
}

}  // namespace vh
