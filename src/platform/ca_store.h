#pragma once
// The certificate store that TLS trusts, built once and shared by every
// connection of the process: reading a CA bundle is slow (much slower than a
// handshake), and each client would otherwise read it again.
#include <openssl/x509.h>

namespace vesper::http::detail {

// A new reference to the store for SSL_CERT_FILE / SSL_CERT_DIR where set,
// else for curl's built-in bundle and folder; rebuilt when those paths or the
// bundle file change. Null when it cannot be built (curl then loads the
// files itself and reports what is wrong). Free it with X509_STORE_free.
X509_STORE* acquire_ca_store(const char* file, const char* dir);

} // namespace vesper::http::detail
