#include "service/trusted/crypto_worker.hpp"

#include "core/base64.hpp"
#include "core/gcm.hpp"
#include "core/hmac.hpp"
#include "core/http_response.hpp"
#include "core/utf8.hpp"
#include "core/wipe.hpp"
#include "host/api/memory_map.hpp"
#include "service/trusted/db_key.hpp"
#include "service/text.hpp"

namespace vh {
namespace {

namespace cw = memory_map::crypto_window;

constexpr uint64_t kHashPrefixLength = cw::kHashPrefixText.size;  // "$pbkdf2-sha256$"
constexpr uint64_t kSealedPrefixLength = cw::kSealedPrefixText.size;  // "v1:"
constexpr uint64_t kSealedHead = kGcmNonceSize + kGcmTagSize;  // nonce, then tag
constexpr uint64_t kSealedTextRoom = 6'000;                    // base64 behind "v1:"
constexpr uint64_t kMinSaltSize = 8;
constexpr uint64_t kMinStoredHashSize = 16;
constexpr uint64_t kMaxDecodedSegment = 64;
constexpr uint64_t kMaxIterationDigits = 9;
constexpr uint64_t kHashAreaWipe = 64;
constexpr uint8_t kDollar = '$';

static_assert(kSealedPrefixLength + kSealedTextRoom <= cw::kOutput.size);
static_assert(kSealedHead + kMaxColumnPlaintext <= cw::kSealedBlock.size);
static_assert(kMaxDecodedSegment <= cw::kSalt.size && kMaxDecodedSegment <= cw::kHash.size &&
              kMaxDecodedSegment <= cw::kRecomputedHash.size);
static_assert(pbkdf2_scratch_size(kMaxDecodedSegment) <= cw::kWorkerScratch.size);
static_assert(GcmContext::kSize <= cw::kWorkerScratch.size);

uint64_t stored(uint64_t position) { return cw::kStoredHash.offset + position; }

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
  return dest + decimal_write(w, value, dest, kDecimalMaxDigits, cw::kStatusByte);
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
  uint64_t n = base64_decode(w, stored(start), length, dest, kMaxDecodedSegment, cw::kStatusByte);
  if (w.load_u8(cw::kStatusByte) != 1) return -1;
  // Only the canonical form counts: encoding the bytes again must give the
  // segment back exactly (no URL-safe letters, no missing "=", no stray bits).
  ZeroOnExit wipe(w, cw::kReencoding.offset, cw::kReencoding.size);
  uint64_t again = base64_encode_std(w, dest, n, cw::kReencoding.offset, cw::kReencoding.size, cw::kStatusByte);
  if (w.load_u8(cw::kStatusByte) != 1 || again != length) return -1;
  const uint8_t* a = w.bytes(cw::kReencoding.offset, length);
  const uint8_t* b = w.bytes(stored(start), length);
  for (uint64_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return -1;
  return static_cast<int64_t>(n);
}

int64_t build_column_aad(const Memory& w, uint64_t table_length, uint64_t column_length) {
  if (!names_fit(table_length, column_length)) return -1;
  const uint8_t* table = w.bytes(cw::kTableName.offset, table_length);
  const uint8_t* column = w.bytes(cw::kColumnName.offset, column_length);
  for (uint64_t i = 0; i < table_length; ++i)
    if (table[i] > 0x7F) return -1;
  for (uint64_t i = 0; i < column_length; ++i)
    if (column[i] > 0x7F) return -1;
  const uint64_t total = cw::kAadLabelText.size + table_length + 1 + column_length;
  uint8_t* out = w.bytes(cw::kAdditionalData.offset, total);
  auto lower = [](uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
  uint64_t at = put_bytes(w, cw::kAdditionalData.offset, cw::kAadLabelText.offset, cw::kAadLabelText.size) -
                cw::kAdditionalData.offset;
  for (uint64_t i = 0; i < table_length; ++i) out[at++] = lower(table[i]);
  out[at++] = '\n';
  for (uint64_t i = 0; i < column_length; ++i) out[at++] = lower(column[i]);
  return static_cast<int64_t>(total);
}

int64_t worker_hash_password(const Memory& w, uint64_t random_channel) {
  const uint64_t password_length = w.load_u64(cw::kPasswordLength);
  const uint64_t iterations = w.load_u64(cw::kIterations);
  if (password_length > kMaxPasswordLength) return -1;
  if (iterations == 0 || iterations > kMaxHashIterations) return -2;
  int64_t got = w.host_read(random_channel, cw::kSalt.offset, kPasswordSaltSize);
  if (got < 0) raise_fault(FaultCode::kChannelFailed);
  if (static_cast<uint64_t>(got) != kPasswordSaltSize) return -3;
  ZeroOnExit hash_wipe(w, cw::kHash.offset, kHashAreaWipe);
  pbkdf2_hmac_sha256(w, cw::kPassword.offset, password_length, cw::kSalt.offset, kPasswordSaltSize, iterations,
                     cw::kHash.offset, kPasswordHashSize, cw::kWorkerScratch.offset);
  uint64_t at = put_bytes(w, cw::kOutput.offset, cw::kHashPrefixText.offset, kHashPrefixLength);
  at = write_decimal_u64(w, at, iterations);
  at = put_byte(w, at, kDollar);
  at += base64_encode_std(w, cw::kSalt.offset, kPasswordSaltSize, at, base64_padded_length(kPasswordSaltSize),
                          cw::kStatusByte);
  at = put_byte(w, at, kDollar);
  at += base64_encode_std(w, cw::kHash.offset, kPasswordHashSize, at, base64_padded_length(kPasswordHashSize),
                          cw::kStatusByte);
  pbkdf2_wipe_scratch(w, cw::kWorkerScratch.offset, kPasswordSaltSize);
  return static_cast<int64_t>(at - cw::kOutput.offset);
}

int64_t worker_verify_password(const Memory& w) {
  const uint64_t password_length = w.load_u64(cw::kPasswordLength);
  const uint64_t length = w.load_u64(cw::kStoredHashLength);
  if (password_length > kMaxPasswordLength || length == 0 || length > kMaxStoredHashLength) return -1;
  const uint8_t* text = w.bytes(cw::kStoredHash.offset, length);
  for (uint64_t i = 0; i < length; ++i)
    if (text[i] < 0x21 || text[i] > 0x7E) return -2;
  const uint8_t* prefix = w.bytes(cw::kHashPrefixText.offset, kHashPrefixLength);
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
  int64_t salt_length = decode_hash_segment(w, salt_start, salt_end, cw::kSalt.offset);
  if (salt_length < static_cast<int64_t>(kMinSaltSize)) return -6;
  const uint64_t hash_start = salt_end + 1;
  if (find_dollar(w, hash_start, length) != length) return -7;
  int64_t hash_length = decode_hash_segment(w, hash_start, length, cw::kHash.offset);
  if (hash_length < static_cast<int64_t>(kMinStoredHashSize)) return -7;

  const uint64_t salt_size = static_cast<uint64_t>(salt_length), hash_size = static_cast<uint64_t>(hash_length);
  uint8_t match;
  {
    ZeroOnExit recomputed_wipe(w, cw::kRecomputedHash.offset, kHashAreaWipe);
    pbkdf2_hmac_sha256(w, cw::kPassword.offset, password_length, cw::kSalt.offset, salt_size, iterations,
                       cw::kRecomputedHash.offset, hash_size, cw::kWorkerScratch.offset);
    match = constant_time_equal(w, cw::kRecomputedHash.offset, cw::kHash.offset, hash_size);
    pbkdf2_wipe_scratch(w, cw::kWorkerScratch.offset, salt_size);
  }
  const bool rehash = match == 1 && (iterations < kPasswordHashIterations || salt_size != kPasswordSaltSize ||
                                     hash_size != kPasswordHashSize);
  w.store_u64(cw::kMatch, match == 1 ? 1 : 0);
  w.store_u64(cw::kNeedsRehash, rehash ? 1 : 0);
  return 0;
}

int64_t worker_encrypt_column(const Memory& w, uint64_t random_channel, uint64_t key_channel) {
  const uint64_t n = w.load_u64(cw::kInputLength);
  const uint64_t table_length = w.load_u64(cw::kTableNameLength);
  const uint64_t column_length = w.load_u64(cw::kColumnNameLength);
  if (n > kMaxColumnPlaintext) return -1;
  if (!names_fit(table_length, column_length)) return -2;
  const uint64_t block = cw::kSealedBlock.offset;
  {
    // The key and the cipher state are zeroed on every way out, a fault
    // included, and before the sealed block is encoded.
    ZeroOnExit key_wipe(w, cw::kKey.offset, cw::kKey.size);
    ZeroOnExit context_wipe(w, cw::kWorkerScratch.offset, GcmContext::kSize);
    if (load_db_key(w, key_channel) < 0) return -3;
    int64_t aad_length = build_column_aad(w, table_length, column_length);
    if (aad_length < 0) return -4;
    int64_t got = w.host_read(random_channel, cw::kNonce.offset, kGcmNonceSize);
    if (got < 0) raise_fault(FaultCode::kChannelFailed);
    if (static_cast<uint64_t>(got) != kGcmNonceSize) return -5;
    aes256_gcm_seal(w, cw::kKey.offset, cw::kNonce.offset, cw::kAdditionalData.offset,
                    static_cast<uint64_t>(aad_length), cw::kColumnInput.offset, n, block + kSealedHead,
                    block + kGcmNonceSize, cw::kWorkerScratch.offset);
  }
  w.move(block, cw::kNonce.offset, kGcmNonceSize);
  uint64_t at = put_bytes(w, cw::kOutput.offset, cw::kSealedPrefixText.offset, kSealedPrefixLength);
  uint64_t chars = base64_encode_std(w, block, kSealedHead + n, at, kSealedTextRoom, cw::kStatusByte);
  if (w.load_u8(cw::kStatusByte) != 1) return -6;
  return static_cast<int64_t>(kSealedPrefixLength + chars);
}

int64_t worker_decrypt_column(const Memory& w, uint64_t key_channel) {
  const uint64_t n = w.load_u64(cw::kInputLength);
  if (n < kMinSealedText || n > kMaxSealedText) return -1;
  // A text longer than the column input runs on into the output behind it.
  const uint8_t* text = w.bytes(cw::kColumnInput.offset, n);
  const uint8_t* prefix = w.bytes(cw::kSealedPrefixText.offset, kSealedPrefixLength);
  for (uint64_t i = 0; i < kSealedPrefixLength; ++i)
    if (text[i] != prefix[i]) return -1;
  for (uint64_t i = 0; i < n; ++i)
    if (is_key_space(text[i])) return -2;
  const uint64_t block = cw::kSealedBlock.offset;
  uint64_t decoded = base64_decode(w, cw::kColumnInput.offset + kSealedPrefixLength, n - kSealedPrefixLength,
                                   block, cw::kSealedBlock.size, cw::kStatusByte);
  if (w.load_u8(cw::kStatusByte) != 1 || decoded < kSealedHead || decoded - kSealedHead > kMaxColumnPlaintext)
    return -2;
  const uint64_t table_length = w.load_u64(cw::kTableNameLength);
  const uint64_t column_length = w.load_u64(cw::kColumnNameLength);
  if (!names_fit(table_length, column_length)) return -3;
  const uint64_t length = decoded - kSealedHead;
  uint64_t opened;
  {
    ZeroOnExit key_wipe(w, cw::kKey.offset, cw::kKey.size);
    ZeroOnExit context_wipe(w, cw::kWorkerScratch.offset, GcmContext::kSize);
    if (load_db_key(w, key_channel) < 0) return -4;
    int64_t aad_length = build_column_aad(w, table_length, column_length);
    if (aad_length < 0) return -5;
    opened = aes256_gcm_open(w, cw::kKey.offset, block, cw::kAdditionalData.offset,
                             static_cast<uint64_t>(aad_length), block + kSealedHead, length, block + kGcmNonceSize,
                             cw::kOutput.offset, cw::kWorkerScratch.offset);
  }
  if (opened != 1) return -6;
  if (utf8_is_well_formed(w, cw::kOutput.offset, length) == 0) {
    w.fill(cw::kOutput.offset, kMaxColumnPlaintext, 0);
    return -7;
  }
  return static_cast<int64_t>(length);
}

int64_t crypto_worker_dispatch(const Memory& w, uint64_t random_channel, uint64_t key_channel) {
  switch (w.load_u64(cw::kOperation)) {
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
