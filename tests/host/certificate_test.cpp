// The server's certificate and key: the fields of a new certificate, reuse
// across starts, and a new pair whenever the stored one cannot be trusted.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/platform/tls_engine.hpp"
#include "support/user_folders.hpp"

namespace vh {
namespace {

// The base name under which setup stores the pair. The folder cases expect it as "tracker/tls/"
// under the data folder.
constexpr const char* kBase = "tracker";

// A missing file gives an empty string, so a caller can test for absence with empty().
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Truncates first, so writing an empty string leaves an empty file rather than removing it.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Decodes one DER certificate. It returns null if the bytes do not parse, and the caller frees the
// result with X509_free.
X509* parse_certificate(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Reads a PEM private key with no password callback and returns null when the text holds no key.
// The caller frees the result with EVP_PKEY_free.
EVP_PKEY* parse_key(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

// The DER encoding of a name, so subject and issuer can be compared with exact bytes.
std::string der_of_name(const X509_NAME* name) {
  unsigned char* der = nullptr;
  int n = i2d_X509_NAME(name, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

// A self-signed certificate over key valid from -2 to -1 days (expired) or
// for a year from now, DER.
std::string make_certificate(EVP_PKEY* key, bool expired) {
  X509* cert = X509_new();
  X509_set_version(cert, X509_VERSION_3);
  // A fixed serial number, since only the validity window and the key matter to the damage cases.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // The issuer is the subject and the certificate is signed with its own key, so it is
  // self-signed.
  X509_set_issuer_name(cert, name);
  // Expired means notBefore two days ago and notAfter one day ago; otherwise the certificate runs
  // from now for 365 days.
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -2 * 86'400 : 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -86'400 : 365 * 86'400);
  X509_set_pubkey(cert, key);
  // Signing with the same key whose public half is embedded makes the certificate match that key,
  // unless a damage case pairs it with another one.
  X509_sign(cert, key, EVP_sha256());
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

class Certificate : public testing::Test {
 protected:
  // Both paths come from the test's user folders, so each test works in its own folders.
  std::string cert_path() const { return folders.certificate_file(kBase); }
  std::string key_path() const { return folders.key_file(kBase); }
  // A new RSA key of that size in place of the stored one (the file keeps its mode).
  EVP_PKEY* store_new_key(int bits) const {
    // The caller owns and frees the returned key. The file is written unencrypted, and opening
    // with "w" truncates the existing file in place.
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    BIO* bio = BIO_new_file(key_path().c_str(), "w");
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    return key;
  }
  test::UserFolders folders;
};

TEST_F(Certificate, ANewCertificateHasExactlyTheFieldsOfTheServer) {
  // No pair is stored yet, so setup must create both files.
  ASSERT_TRUE(platform::tls_credentials_setup(kBase));
  std::string der = read_bytes(cert_path());
  X509* cert = parse_certificate(der);
  ASSERT_NE(cert, nullptr);
  // The same 2,048-byte limit is why the damage case with a 2,049-byte file must be replaced.
  EXPECT_LE(der.size(), 2'048u);
  EXPECT_EQ(X509_get_version(cert), X509_VERSION_3);
  EXPECT_EQ(X509_get_signature_nid(cert), NID_sha256WithRSAEncryption);
  // The subject and issuer must equal this exact 22-byte encoding, which ends in the nine
  // characters of 127.0.0.1.
  const std::string kName("\x30\x14\x31\x12\x30\x10\x06\x03\x55\x04\x03\x0C\x09" "127.0.0.1", 22);
  EXPECT_EQ(der_of_name(X509_get_subject_name(cert)), kName);
  EXPECT_EQ(der_of_name(X509_get_issuer_name(cert)), kName);
  EVP_PKEY* pub = X509_get0_pubkey(cert);
  EXPECT_TRUE(EVP_PKEY_is_a(pub, "RSA"));
  EXPECT_EQ(EVP_PKEY_get_bits(pub), 2'048);

  // Exactly one extension, the subject alternative name, and nothing else.
  ASSERT_EQ(X509_get_ext_count(cert), 1);
  X509_EXTENSION* ext = X509_get_ext(cert, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), NID_subject_alt_name);
  EXPECT_EQ(X509_EXTENSION_get_critical(ext), 0);
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
  // The extension value must equal these exact 8 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        static_cast<size_t>(ASN1_STRING_length(value))),
            std::string("\x30\x06\x87\x04\x7F\x00\x00\x01", 8));

  // Valid from now until ten years on, on the first day of that month, same time of day.
  std::tm from{}, to{};
  ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(cert), &from), 1);
  ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(cert), &to), 1);
  // notBefore is allowed to be at most 120 seconds away from now.
  EXPECT_LE(std::abs(static_cast<double>(timegm(&from) - std::time(nullptr))), 120.0);
  // For a start on the 17th at 10:30:00, notAfter is the 1st of the same month ten years later, at
  // 10:30:00.
  EXPECT_EQ(to.tm_year, from.tm_year + 10);
  EXPECT_EQ(to.tm_mon, from.tm_mon);
  EXPECT_EQ(to.tm_mday, 1);
  EXPECT_EQ(to.tm_hour * 3600 + to.tm_min * 60 + to.tm_sec,
            from.tm_hour * 3600 + from.tm_min * 60 + from.tm_sec);

  // The key file holds the certificate's key, closed to everyone but the user.
  EVP_PKEY* key = parse_key(read_bytes(key_path()));
  ASSERT_NE(key, nullptr);
  // X509_check_private_key returns 1 only when the key matches the public key in the certificate.
  EXPECT_EQ(X509_check_private_key(cert, key), 1);
  struct stat st;
  ASSERT_EQ(stat(key_path().c_str(), &st), 0);
  // The key file is 0600 and its folder 0700, with no group or other bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(std::filesystem::path(key_path()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EVP_PKEY_free(key);
  X509_free(cert);
}

// A second setup must leave both stored files untouched.
TEST_F(Certificate, TheSecondStartReusesThePairByteForByte) {
  ASSERT_TRUE(platform::tls_credentials_setup(kBase));
  std::string cert = read_bytes(cert_path());
  std::string key = read_bytes(key_path());
  ASSERT_FALSE(cert.empty());
  ASSERT_FALSE(key.empty());
  // Setup still succeeds when a valid pair already exists, and the byte comparison shows nothing
  // was rewritten.
  ASSERT_TRUE(platform::tls_credentials_setup(kBase));
  EXPECT_EQ(read_bytes(cert_path()), cert);
  EXPECT_EQ(read_bytes(key_path()), key);
}

// Each case damages a freshly made pair in one way. The next setup must then replace both files
// with a new 2,048-bit pair whose key file is 0600.
TEST_F(Certificate, APairThatCannotBeTrustedIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string& cert, EVP_PKEY* key)> damage;
  } cases[] = {
      {"empty certificate file", [&](const std::string&, EVP_PKEY*) { write_bytes(cert_path(), ""); }},
      {"truncated certificate",
       [&](const std::string& cert, EVP_PKEY*) { write_bytes(cert_path(), cert.substr(0, cert.size() / 2)); }},
      {"a byte of the certificate changed",
       [&](const std::string& cert, EVP_PKEY*) {
         std::string bad = cert;
         // XOR with 0x20 flips one bit in the middle of the certificate, so it still has its full
         // length but no longer holds the same bytes.
         bad[bad.size() / 2] ^= 0x20;  // inside the public key
         write_bytes(cert_path(), bad);
       }},
      {"certificate of another key",
       [&](const std::string&, EVP_PKEY*) {
         EVP_PKEY* other = EVP_RSA_gen(2'048);
         // A valid and current certificate, but for a different key than the one stored.
         write_bytes(cert_path(), make_certificate(other, false));
         EVP_PKEY_free(other);
       }},
      {"expired certificate of the same key",
       [&](const std::string&, EVP_PKEY* key) { write_bytes(cert_path(), make_certificate(key, true)); }},
      {"certificate file of 2,049 bytes",
       [&](const std::string& cert, EVP_PKEY*) { write_bytes(cert_path(), cert + std::string(2'049 - cert.size(), '\0')); }},
      {"key readable by the group", [&](const std::string&, EVP_PKEY*) { chmod(key_path().c_str(), 0640); }},
      {"key writable by others", [&](const std::string&, EVP_PKEY*) { chmod(key_path().c_str(), 0602); }},
      {"key of 1,024 bits", [&](const std::string&, EVP_PKEY*) { EVP_PKEY_free(store_new_key(1'024)); }},
      {"key of 3,072 bits with a valid certificate of its own",
       [&](const std::string&, EVP_PKEY*) {
         // Key and certificate match and the certificate is current, yet the pair must still be
         // replaced, because the new key must be 2,048 bits.
         EVP_PKEY* large = store_new_key(3'072);
         write_bytes(cert_path(), make_certificate(large, false));
         EVP_PKEY_free(large);
       }},
      {"key file missing", [&](const std::string&, EVP_PKEY*) { std::filesystem::remove(key_path()); }},
  };
  // Every case starts with a setup, which first replaces anything the previous case damaged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::tls_credentials_setup(kBase));
    std::string cert = read_bytes(cert_path());
    std::string key_pem = read_bytes(key_path());
    EVP_PKEY* key = parse_key(key_pem);
    ASSERT_NE(key, nullptr);
    // The damage function gets the original certificate bytes and the parsed key, so it can build
    // a certificate for the same key.
    c.damage(cert, key);
    EVP_PKEY_free(key);

    ASSERT_TRUE(platform::tls_credentials_setup(kBase));
    std::string new_cert = read_bytes(cert_path());
    std::string new_key = read_bytes(key_path());
    // Both files must change, even in cases where only the key's mode or only the certificate was
    // damaged.
    EXPECT_NE(new_cert, cert);
    EXPECT_NE(new_key, key_pem);
    // The new pair belongs together and is the user's alone.
    X509* parsed = parse_certificate(new_cert);
    EVP_PKEY* parsed_key = parse_key(new_key);
    ASSERT_NE(parsed, nullptr);
    ASSERT_NE(parsed_key, nullptr);
    EXPECT_EQ(X509_check_private_key(parsed, parsed_key), 1);
    // Whatever key was stored before, for example the 3,072-bit one, the replacement is 2,048
    // bits.
    EXPECT_EQ(EVP_PKEY_get_bits(parsed_key), 2'048);
    struct stat st;
    ASSERT_EQ(stat(key_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    X509_free(parsed);
    EVP_PKEY_free(parsed_key);
  }
}

// The expected paths follow this order: an absolute LOCALAPPDATA first, then XDG_DATA_HOME, then
// .local/share under folders.root(). A relative LOCALAPPDATA is passed over.
TEST_F(Certificate, TheCertificateFolderFollowsTheUsersDataFolders) {
  const std::string local = folders.root() + "/local";
  const std::string data = folders.data();
  struct Case {
    const char* local_app_data;  // null: unset
    const char* xdg_data_home;
    std::string expected;
  } cases[] = {
      {local.c_str(), data.c_str(), local + "/tracker/tls/cert.cer"},
      {nullptr, data.c_str(), data + "/tracker/tls/cert.cer"},
      {nullptr, nullptr, folders.root() + "/.local/share/tracker/tls/cert.cer"},
      {"relative/ignored", nullptr, folders.root() + "/.local/share/tracker/tls/cert.cer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Removed first, so the file existing afterwards shows that this setup wrote it.
    std::filesystem::remove(c.expected);
    // The last argument 1 overwrites any value a previous case set.
    if (c.local_app_data) setenv("LOCALAPPDATA", c.local_app_data, 1); else unsetenv("LOCALAPPDATA");
    if (c.xdg_data_home) setenv("XDG_DATA_HOME", c.xdg_data_home, 1); else unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(platform::tls_credentials_setup(kBase));
    EXPECT_TRUE(std::filesystem::is_regular_file(c.expected));
  }
}

// With XDG_CONFIG_HOME and HOME both unset, setup finds no folder for the key and must return
// false.
TEST_F(Certificate, WithoutAPlaceForTheKeyThereAreNoCredentials) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(platform::tls_credentials_setup(kBase));
}

}  // namespace
}  // namespace vh
