// Between the two OpenSSL files: the credentials set-up hands its pair to the
// session side, which keeps the one server context of the process.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vh::platform {

// Replaces the server context by one serving cert with key; false on failure
// (the previous context is dropped either way).
bool tls_openssl_use_credentials(X509* cert, EVP_PKEY* key);

}  // namespace vh::platform
