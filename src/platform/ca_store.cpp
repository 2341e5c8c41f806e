#include "platform/ca_store.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include <curl/curl.h>
#include <openssl/x509v3.h>

namespace vesper::http::detail {

namespace {

struct Key {
    std::string file;
    std::string dir;
    long long mtime_ns = -1;
    long long size = -1;

    bool operator==(const Key&) const = default;
};

std::mutex g_mutex;
Key g_key;
X509_STORE* g_store = nullptr;

// curl's own defaults, for when the environment names nothing.
void builtin_paths(std::string& file, std::string& dir)
{
    static std::once_flag once;
    static std::string default_file, default_dir;
    std::call_once(once, [] {
        CURL* easy = curl_easy_init();
        if (!easy)
            return;
        char* value = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &value) == CURLE_OK && value)
            default_file = value;
        value = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &value) == CURLE_OK && value)
            default_dir = value;
        curl_easy_cleanup(easy);
    });
    file = default_file;
    dir = default_dir;
}

X509_STORE* build(const Key& key)
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    bool ok = true;
    if (!key.file.empty())
        ok = X509_STORE_load_file(store, key.file.c_str()) == 1;
    if (ok && !key.dir.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        ok = lookup && X509_LOOKUP_add_dir(lookup, key.dir.c_str(), X509_FILETYPE_PEM) == 1;
    }
    if (!ok) {
        X509_STORE_free(store);
        return nullptr;
    }
    // As curl sets it on its own stores: an intermediate in the bundle is trusted.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    // OpenSSL decodes a certificate's extensions on its first use in a
    // verification and publishes them with atomics of its own, which a
    // ThreadSanitizer build cannot see in an uninstrumented libcrypto. Decoding
    // them here, before the store is handed out under our mutex, leaves the
    // handshakes that share the store nothing to write to its certificates.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            X509_check_purpose(cert, -1, 0);
    return store;
}

} // namespace

X509_STORE* acquire_ca_store(const char* file, const char* dir)
{
    Key key;
    if (file || dir) {
        key.file = file ? file : "";
        key.dir = dir ? dir : "";
    } else {
        builtin_paths(key.file, key.dir);
    }
    struct stat st {};
    if (!key.file.empty() && ::stat(key.file.c_str(), &st) == 0) {
        key.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        key.size = static_cast<long long>(st.st_size);
    }

    std::lock_guard lock(g_mutex);
    if (!g_store || !(g_key == key)) {
        X509_STORE* fresh = build(key);
        if (!fresh)
            return nullptr;
        if (g_store)
            X509_STORE_free(g_store);
        g_store = fresh;
        g_key = key;
    }
    X509_STORE_up_ref(g_store);
    return g_store;
}

} // namespace vesper::http::detail
