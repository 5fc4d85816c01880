// The server's certificate and key on POSIX with OpenSSL: a 2,048-bit RSA key
// kept in a file only its owner can read, and a self-signed certificate for
// 127.0.0.1 kept beside the user's application data. Both are reused across
// runs while they still belong together; otherwise a new pair replaces them.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "host/platform/platform.hpp"
#include "host/platform/posix/tls_openssl.hpp"
#include "host/platform/tls_engine.hpp"

namespace vh::platform {
namespace {

constexpr int kKeyBits = 2'048;
constexpr size_t kMaxCertificateBytes = 2'048;
constexpr size_t kMaxKeyFileBytes = 16'384;
constexpr int kValidityYears = 10;
constexpr size_t kSerialBytes = 16;
constexpr mode_t kKeyFolderMode = 0700;
constexpr mode_t kKeyFileMode = 0600;
constexpr mode_t kCertificateFileMode = 0644;
constexpr mode_t kDataFolderMode = 0755;

// subject = issuer: one RDN, commonName "127.0.0.1" as a UTF8String.
constexpr unsigned char kSubjectName[] = {0x30, 0x14, 0x31, 0x12, 0x30, 0x10, 0x06, 0x03,
                                          0x55, 0x04, 0x03, 0x0C, 0x09, '1',  '2',  '7',
                                          '.',  '0',  '.',  '0',  '.',  '1'};
static_assert(sizeof kSubjectName == 22);
// subjectAltName value: GeneralNames holding the iPAddress 127.0.0.1.
constexpr unsigned char kSubjectAltName[] = {0x30, 0x06, 0x87, 0x04, 0x7F, 0x00, 0x00, 0x01};

using Bytes = std::vector<unsigned char>;

struct Pair {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Pair() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
};

// An absolute folder from the environment, or empty.
std::string absolute_env(const char* name) {
  const char* v = getenv(name);
  if (v == nullptr || v[0] != '/') return {};
  return v;
}

std::string home_folder(const char* below) {
  std::string home = absolute_env("HOME");
  return home.empty() ? home : home + below;
}

// Creates every missing level of path (results ignored) and answers whether
// it is now a directory, not a link.
bool make_folders(const std::string& path, mode_t mode) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), mode);
  }
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the key file: the user's own, closed to everyone else.
std::string key_folder(const std::string& base) {
  std::string config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home_folder("/.config");
  if (config.empty()) return {};
  std::string folder = config + "/" + base;
  if (!make_folders(folder, kKeyFolderMode)) return {};
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || st.st_uid != geteuid()) return {};
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), kKeyFolderMode) != 0) return {};
  return folder;
}

// The certificate file's path, or empty when there is no place for it.
std::string certificate_path(const std::string& base) {
  std::string data = absolute_env("LOCALAPPDATA");
  if (data.empty()) data = absolute_env("XDG_DATA_HOME");
  if (data.empty()) data = home_folder("/.local/share");
  if (data.empty()) return {};
  std::string folder = data + "/" + base + "/tls";
  if (!make_folders(folder, kDataFolderMode)) return {};
  return folder + "/cert.cer";
}

// The whole of a regular file of 1 to max_bytes bytes; with private_only, the
// file must also be the user's own with no group or other permission.
bool read_file(const std::string& path, size_t max_bytes, bool private_only, Bytes& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 &&
            static_cast<uint64_t>(st.st_size) <= max_bytes &&
            (!private_only || (st.st_uid == geteuid() && (st.st_mode & 077) == 0));
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    ok = file_read_exact(fd, out.data(), out.size());
  }
  close(fd);
  return ok;
}

// Writes the file through a temporary file in the same folder and a rename,
// so a reader finds the old file or the new one, whole.
bool write_file(const std::string& path, const unsigned char* bytes, size_t length, mode_t mode) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && file_write_all(fd, bytes, length) == FileWrite::kDone &&
            file_flush(fd) == FileWrite::kDone;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// A passphrase is never asked for: an encrypted key file is not ours.
int no_passphrase(char*, int, int, void*) { return -1; }

// The persisted key when it is a 2,048-bit RSA key in PEM or DER, else null.
EVP_PKEY* load_key(const std::string& path) {
  Bytes file;
  if (!read_file(path, kMaxKeyFileBytes, true, file)) return nullptr;
  BIO* bio = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, no_passphrase, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) {
    const unsigned char* p = file.data();
    key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(file.size()));
  }
  OPENSSL_cleanse(file.data(), file.size());
  if (key != nullptr && (!EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) != kKeyBits)) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  return key;
}

bool store_key(const std::string& path, EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_secmem());
  if (bio == nullptr) return false;
  bool ok = PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  ok = ok && length > 0 &&
       write_file(path, reinterpret_cast<unsigned char*>(data), static_cast<size_t>(length),
                  kKeyFileMode);
  BIO_free(bio);
  return ok;
}

// The certificate in the file when it is whole, belongs to the key and has not
// yet reached its end of validity; else null.
X509* load_certificate(const std::string& path, EVP_PKEY* key) {
  Bytes file;
  if (!read_file(path, kMaxCertificateBytes, false, file)) return nullptr;
  const unsigned char* p = file.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(file.size()));
  bool ok = cert != nullptr && p == file.data() + file.size() &&
            X509_check_private_key(cert, key) == 1 &&
            X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
  if (!ok) {
    X509_free(cert);
    cert = nullptr;
  }
  return cert;
}

// The end of validity: now, ten years on, on the first day of that month.
time_t end_of_validity(time_t now) {
  struct tm t;
  gmtime_r(&now, &t);
  t.tm_year += kValidityYears;
  t.tm_mday = 1;
  return timegm(&t);
}

bool set_random_serial(X509* cert) {
  unsigned char serial[kSerialBytes];
  if (RAND_bytes(serial, sizeof serial) != 1) return false;
  serial[0] &= 0x7F;  // a positive number
  serial[0] |= 0x40;  // of the full length
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

bool add_subject_alt_name(X509* cert) {
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  bool ok = value != nullptr &&
            ASN1_OCTET_STRING_set(value, kSubjectAltName, sizeof kSubjectAltName) == 1;
  X509_EXTENSION* ext =
      ok ? X509_EXTENSION_create_by_NID(nullptr, NID_subject_alt_name, 0, value) : nullptr;
  ok = ext != nullptr && X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(value);
  return ok;
}

// The self-signed certificate for 127.0.0.1 over key.
X509* make_certificate(EVP_PKEY* key) {
  X509* cert = X509_new();
  const unsigned char* p = kSubjectName;
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, sizeof kSubjectName);
  time_t now = time(nullptr);
  bool ok = cert != nullptr && name != nullptr && X509_set_version(cert, X509_VERSION_3) == 1 &&
            set_random_serial(cert) && X509_set_subject_name(cert, name) == 1 &&
            X509_set_issuer_name(cert, name) == 1 &&
            ASN1_TIME_set(X509_getm_notBefore(cert), now) != nullptr &&
            ASN1_TIME_set(X509_getm_notAfter(cert), end_of_validity(now)) != nullptr &&
            X509_set_pubkey(cert, key) == 1 && add_subject_alt_name(cert) &&
            X509_sign(cert, key, EVP_sha256()) > 0;
  X509_NAME_free(name);
  if (!ok) {
    X509_free(cert);
    cert = nullptr;
  }
  return cert;
}

// Makes the new key (replacing the persisted one) and its certificate; writes
// the certificate file when there is a place for it.
bool create_pair(const std::string& key_path, const std::string& cert_path, Pair& pair) {
  pair.key = EVP_RSA_gen(kKeyBits);
  if (pair.key == nullptr || !store_key(key_path, pair.key)) return false;
  pair.cert = make_certificate(pair.key);
  if (pair.cert == nullptr) return false;
  int length = i2d_X509(pair.cert, nullptr);
  if (length <= 0 || static_cast<size_t>(length) > kMaxCertificateBytes) return false;
  Bytes der(static_cast<size_t>(length));
  unsigned char* out = der.data();
  if (i2d_X509(pair.cert, &out) != length) return false;
  // The process serves with the new pair even when the file cannot be written.
  if (!cert_path.empty()) write_file(cert_path, der.data(), der.size(), kCertificateFileMode);
  return true;
}

bool setup(const std::string& base) {
  std::string folder = key_folder(base);
  if (folder.empty()) return false;
  std::string key_path = folder + "/App-" + base;
  std::string cert_path = certificate_path(base);
  if (!cert_path.empty()) {
    Pair reused;
    reused.key = load_key(key_path);
    if (reused.key != nullptr) reused.cert = load_certificate(cert_path, reused.key);
    if (reused.cert != nullptr && tls_openssl_use_credentials(reused.cert, reused.key)) return true;
  }
  Pair fresh;
  return create_pair(key_path, cert_path, fresh) &&
         tls_openssl_use_credentials(fresh.cert, fresh.key);
}

}  // namespace

bool tls_credentials_setup(const char* base_name) {
  bool ok = setup(base_name);
  ERR_clear_error();
  return ok;
}

}  // namespace vh::platform
