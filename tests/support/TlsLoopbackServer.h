#pragma once
// An https server on 127.0.0.1 for one test (cpp-httplib's SSL server),
// with a certificate issued at run time by a test certificate authority made
// with OpenSSL. A client trusts it through the authority's PEM file
// (`HttpClient::Options::caFile`) and reaches other host names through
// curl's connect-to (`HttpClient::Options::connectTo`).

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela::test {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// A certificate authority that lives for one test; its certificate is
// written to `caFile()`.
class TestCertificateAuthority {
 public:
  TestCertificateAuthority() : key_(newKey()), cert_(X509_new()) {
    if (!cert_) throw std::runtime_error("X509_new failed");
    fillCommon(cert_.get(), 1, "Mivela Test CA");
    X509_set_issuer_name(cert_.get(), X509_get_subject_name(cert_.get()));
    X509_set_pubkey(cert_.get(), key_.get());
    addExtension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(cert_.get(), key_.get(), EVP_sha256()) == 0) throw std::runtime_error("signing the CA failed");
    caFile_ = dir_ / "ca.pem";
    std::FILE* out = std::fopen(caFile_.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write the CA file");
    PEM_write_X509(out, cert_.get());
    std::fclose(out);
  }

  const std::filesystem::path& caFile() const { return caFile_; }

  struct Issued {
    X509Ptr cert;
    KeyPtr key;
  };
  // A server certificate for the host names (an IP address goes in as such).
  Issued issue(const std::vector<std::string>& hosts) {
    Issued issued{X509Ptr(X509_new()), newKey()};
    X509* cert = issued.cert.get();
    fillCommon(cert, ++serial_, hosts.empty() ? "localhost" : hosts.front());
    X509_set_issuer_name(cert, X509_get_subject_name(cert_.get()));
    X509_set_pubkey(cert, issued.key.get());
    std::string names;
    for (const auto& host : hosts) {
      if (!names.empty()) names += ",";
      const bool address = host.find_first_not_of("0123456789.") == std::string::npos;
      names += (address ? "IP:" : "DNS:") + host;
    }
    addExtension(cert, cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, cert_.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert, cert_.get(), NID_subject_alt_name, names.c_str());
    addExtension(cert, cert_.get(), NID_authority_key_identifier, "keyid");
    if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("signing the certificate failed");
    return issued;
  }

 private:
  static KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("key generation failed");
    return key;
  }
  static void fillCommon(X509* cert, long serial, const std::string& commonName) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  }
  static void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }

  TempDir dir_;
  KeyPtr key_;
  X509Ptr cert_;
  std::filesystem::path caFile_;
  long serial_ = 1;
};

// Serves https on 127.0.0.1 with a certificate of `authority` for `hosts`.
class TlsLoopbackServer : public LoopbackServer {
 public:
  explicit TlsLoopbackServer(TestCertificateAuthority& authority,
                             const std::vector<std::string>& hosts = {"localhost", "127.0.0.1"})
      : LoopbackServer(makeServer(authority.issue(hosts)), "https") {}

 private:
  static std::unique_ptr<httplib::Server> makeServer(TestCertificateAuthority::Issued issued) {
    // The server's TLS context takes its own references.
    auto server = std::make_unique<httplib::SSLServer>(issued.cert.get(), issued.key.get());
    if (!server->is_valid()) throw std::runtime_error("the TLS server could not start");
    return server;
  }
};

}  // namespace mivela::test
