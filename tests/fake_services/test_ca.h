#pragma once
// A certificate authority made on the spot, and a server certificate it
// signed for 127.0.0.1 and localhost. Clients trust it through SSL_CERT_FILE.
#include <string>

namespace vesper::fake {

struct TestCertificates {
    std::string ca_pem;          // the authority's certificate
    std::string server_cert_pem; // the server's certificate
    std::string server_key_pem;  // the server's private key
};

// Throws std::runtime_error when OpenSSL fails.
TestCertificates make_test_certificates();

} // namespace vesper::fake
