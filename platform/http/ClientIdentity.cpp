#include "platform/http/ClientIdentity.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "platform/files/Files.h"

namespace plat {
namespace {

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

void cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string opensslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof(buf));
  return buf;
}

std::string subjectOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_ONELINE);
  std::string s = bioText(bio);
  BIO_free(bio);
  return s;
}

StatusOr<std::string> readPem(const std::string& path, files::Trust trust) {
  auto bytes = files::readChecked(path, trust, 1u << 20);
  if (!bytes.ok()) return bytes.status();
  std::string text(bytes->begin(), bytes->end());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return text;
}

// Archives that tools wrote by default before OpenSSL 3 (and many systems'
// exports still) encrypt their certificates with RC2 and their keys with
// triple DES; OpenSSL 3 keeps RC2 in its legacy provider. Archives are read
// in a library context of their own that holds it beside the default
// provider, so the rest of the process keeps the default algorithms. Null
// when the context cannot be had: the process's own context reads them then.
OSSL_LIB_CTX* archiveContext() {
  // Never freed: any thread may import an archive, up to the exit.
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (c != nullptr && OSSL_PROVIDER_load(c, "default") != nullptr && OSSL_PROVIDER_load(c, "legacy") != nullptr)
      return c;
    OSSL_LIB_CTX_free(c);
    ERR_clear_error();
    return static_cast<OSSL_LIB_CTX*>(nullptr);
  }();
  return context;
}

// Makes a library context the calling thread's default while it lives.
class ThreadLibraryContext {
 public:
  explicit ThreadLibraryContext(OSSL_LIB_CTX* context)
      : active_(context != nullptr), previous_(active_ ? OSSL_LIB_CTX_set0_default(context) : nullptr) {}
  ~ThreadLibraryContext() {
    if (active_) OSSL_LIB_CTX_set0_default(previous_);
  }
  ThreadLibraryContext(const ThreadLibraryContext&) = delete;
  ThreadLibraryContext& operator=(const ThreadLibraryContext&) = delete;

 private:
  const bool active_;
  OSSL_LIB_CTX* const previous_;
};

}  // namespace

ClientIdentity::ClientIdentity(std::string certificatePem, std::string keyPem, std::string subject)
    : certificatePem_(std::move(certificatePem)), keyPem_(std::move(keyPem)), subject_(std::move(subject)) {}

ClientIdentity::~ClientIdentity() { cleanse(keyPem_); }

StatusOr<std::shared_ptr<const ClientIdentity>> ClientIdentity::fromPem(std::string certificatePem,
                                                                        std::string keyPem) {
  BIO* cbio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
  X509* cert = PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr);
  BIO_free(cbio);
  if (cert == nullptr) {
    cleanse(keyPem);
    return invalidArgumentError("client certificate is not PEM: " + opensslError());
  }
  BIO* kbio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  // An empty pass phrase callback: encrypted keys are refused, never prompted.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kbio, nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  BIO_free(kbio);
  if (key == nullptr) {
    X509_free(cert);
    cleanse(keyPem);
    return invalidArgumentError("client key is not an unencrypted PEM key: " + opensslError());
  }
  bool match = X509_check_private_key(cert, key) == 1;
  std::string subject = subjectOf(cert);
  EVP_PKEY_free(key);
  X509_free(cert);
  ERR_clear_error();
  if (!match) {
    cleanse(keyPem);
    return invalidArgumentError("client key does not belong to the certificate");
  }
  return std::shared_ptr<const ClientIdentity>(
      new ClientIdentity(std::move(certificatePem), std::move(keyPem), std::move(subject)));
}

StatusOr<std::shared_ptr<const ClientIdentity>> ClientIdentity::fromPkcs12(const std::vector<uint8_t>& archive,
                                                                           std::string_view passphrase) {
  const ThreadLibraryContext context(archiveContext());
  const unsigned char* p = archive.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(archive.size()));
  if (p12 == nullptr) {
    ERR_clear_error();
    return invalidArgumentError("not a PKCS#12 archive");
  }
  std::string pass(passphrase);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  int ok = PKCS12_parse(p12, pass.c_str(), &key, &cert, nullptr);
  cleanse(pass);
  PKCS12_free(p12);
  if (ok != 1 || key == nullptr || cert == nullptr) {
    EVP_PKEY_free(key);
    X509_free(cert);
    ERR_clear_error();
    return invalidArgumentError("PKCS#12 import failed (wrong pass phrase or no identity in the archive)");
  }
  BIO* cbio = BIO_new(BIO_s_mem());
  BIO* kbio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cbio, cert);
  PEM_write_bio_PrivateKey(kbio, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::string certPem = bioText(cbio);
  std::string keyPem = bioText(kbio);
  std::string subject = subjectOf(cert);
  // The memory BIO's own buffer held the key in the clear.
  char* kdata = nullptr;
  long kn = BIO_get_mem_data(kbio, &kdata);
  if (kn > 0) OPENSSL_cleanse(kdata, static_cast<size_t>(kn));
  BIO_free(cbio);
  BIO_free(kbio);
  EVP_PKEY_free(key);
  X509_free(cert);
  return std::shared_ptr<const ClientIdentity>(
      new ClientIdentity(std::move(certPem), std::move(keyPem), std::move(subject)));
}

StatusOr<std::shared_ptr<const ClientIdentity>> ClientIdentity::fromPemFiles(const std::string& certificatePath,
                                                                             const std::string& keyPath) {
  StatusOr<std::string> cert = readPem(certificatePath, files::Trust::kAny);
  if (!cert.ok()) return cert.status();
  StatusOr<std::string> key = readPem(keyPath, files::Trust::kOwnerOnly);
  if (!key.ok()) return key.status();
  return fromPem(std::move(*cert), std::move(*key));
}

}  // namespace plat
