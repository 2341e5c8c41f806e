/*
 * Creates a throwaway certificate authority with OpenSSL, plus a server certificate that it signs.
 * It returns both certificates and the server key in PEM form. make_key makes P-256 keys,
 * make_cert builds either the self-signed authority or the server certificate it signs, and to_pem
 * serializes through a memory BIO. Each checked OpenSSL failure goes through fail, which throws.
 */
#include "fake_services/test_ca.h"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vesper::fake {

namespace {

// A deleter with one overload per OpenSSL type, so Owned<T> frees each object with its matching
// free function.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

[[noreturn]] void fail(const char* what)
{
    // Takes the earliest error in this thread's OpenSSL error queue and adds its text to the
    // message.
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    throw std::runtime_error(std::string(what) + ": " + buffer);
}

Owned<EVP_PKEY> make_key()
{
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    if (!key)
        fail("EVP_EC_gen");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Both certificates are set on the context because the subject key identifier setting "hash"
    // reads the subject's key, and "keyid:always" reads the issuer's key.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        fail("X509_add_ext");
}

Owned<X509> make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key)
{
    Owned<X509> cert(X509_new());
    if (!cert)
        fail("X509_new");
    // Version value 2 means X.509 v3, which the extensions below require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit so the 8-byte serial encodes as a positive integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from one hour ago, so a slightly skewed clock still accepts the certificate, until 30
    // days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vesper tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer, the certificate is self-signed: it names itself as issuer and is signed with
    // its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Links the server certificate to the authority's subject key identifier, which the
        // authority got from "hash" above.
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) == 0)
        fail("X509_sign");
    return cert;
}

template <class Write>
std::string to_pem(Write write)
{
    // The memory BIO owns the PEM text. BIO_get_mem_data only points into it, so the text is
    // copied into the string before the BIO is freed.
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get()))
        fail("PEM write");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

TestCertificates make_test_certificates()
{
    // The authority is made first because the server certificate needs both its certificate and
    // its key.
    auto ca_key = make_key();
    auto ca = make_cert(ca_key.get(), "Vesper Test CA", nullptr, nullptr);
    auto server_key = make_key();
    auto server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get());

    TestCertificates out;
    out.ca_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; });
    out.server_cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()) == 1; });
    // The key is written without a cipher or passphrase.
    out.server_key_pem = to_pem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return out;
}

} // namespace vesper::fake
