// For the crypto tests: a host that answers only the random-bytes and
// database-key channels, and OpenSSL as the independent reference for
// AES-256-GCM, PBKDF2-HMAC-SHA256 and base64.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/memory.hpp"
#include "support/hex_text.hpp"

namespace vh::test {

struct CryptoHost {
  std::string key;           // what the key channel delivers
  bool key_set = true;       // false: the key channel answers -1
  bool random_fails = false;  // the random-bytes channel answers -1
  uint64_t random_short = 0;  // when not 0, at most this many random bytes
};

inline CryptoHost& crypto_host() {
  static CryptoHost host;
  return host;
}

inline int64_t crypto_host_write(uint64_t, const uint8_t*, uint64_t, uint64_t) { return -1; }

inline int64_t crypto_host_read(uint64_t channel, uint8_t* buffer, uint64_t capacity, uint64_t) {
  CryptoHost& h = crypto_host();
  if (channel == kChannelDatabaseKey) {
    if (!h.key_set || h.key.empty() || h.key.size() > capacity) return -1;
    std::memcpy(buffer, h.key.data(), h.key.size());
    return static_cast<int64_t>(h.key.size());
  }
  if (channel == kChannelRandomBytes) {
    if (h.random_fails) return -1;
    uint64_t n = h.random_short != 0 && h.random_short < capacity ? h.random_short : capacity;
    if (RAND_bytes(buffer, static_cast<int>(n)) != 1) return -1;
    return static_cast<int64_t>(n);
  }
  return -1;
}

inline const HostCallTable* crypto_calls() {
  static const HostCallTable calls{&crypto_host_write, &crypto_host_read};
  return &calls;
}

inline std::string b64_encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Standard padded base64 only; the "=" count tells how many bytes to drop.
inline std::string b64_decode(const std::string& text) {
  std::string out(3 * text.size() / 4 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "";
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// AES-256-GCM with a 12-byte nonce; seal answers ciphertext and puts the tag.
inline std::string gcm_seal(const std::string& key, const std::string& nonce, const std::string& aad,
                            const std::string& plain, std::string* tag) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  std::string out(plain.size(), '\0');
  int n = 0;
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, u(key), u(nonce));
  EVP_EncryptUpdate(c, nullptr, &n, u(aad), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n, u(plain), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(c, nullptr, &n);
  tag->assign(16, '\0');
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag->data());
  EVP_CIPHER_CTX_free(c);
  return out;
}

// Opens; false when the tag does not verify.
inline bool gcm_open(const std::string& key, const std::string& nonce, const std::string& aad,
                     const std::string& cipher, std::string tag, std::string* plain) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  plain->assign(cipher.size(), '\0');
  int n = 0;
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, u(key), u(nonce));
  EVP_DecryptUpdate(c, nullptr, &n, u(aad), static_cast<int>(aad.size()));
  EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain->data()), &n, u(cipher),
                    static_cast<int>(cipher.size()));
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  bool ok = EVP_DecryptFinal_ex(c, nullptr, &n) == 1;
  EVP_CIPHER_CTX_free(c);
  return ok;
}

inline std::string pbkdf2(const std::string& password, const std::string& salt, int iterations, size_t length) {
  std::string out(length, '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                    EVP_sha256(), static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// A PasswordHashText as OpenSSL computes it.
inline std::string openssl_hash_text(const std::string& password, const std::string& salt, int iterations,
                                     size_t length) {
  return "$pbkdf2-sha256$" + std::to_string(iterations) + "$" + b64_encode(salt) + "$" +
         b64_encode(pbkdf2(password, salt, iterations, length));
}

inline std::string column_aad(const std::string& table, const std::string& column) {
  return std::string("tamarindorv column v1\n") + table + "\n" + column;
}

}  // namespace vh::test
