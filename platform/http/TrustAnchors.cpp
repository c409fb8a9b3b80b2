#include "platform/http/TrustAnchors.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"

namespace plat {

std::string TrustAnchors::defaultPath() { return paths::map(kDefaultPath); }

TrustAnchors::~TrustAnchors() {
  for (X509* c : certificates_) X509_free(c);
}

std::shared_ptr<const TrustAnchors> TrustAnchors::load(const std::string& path) {
  std::shared_ptr<TrustAnchors> anchors(new TrustAnchors());
  auto bytes = files::readChecked(path, files::Trust::kNotWritableByOthers, 4u << 20);
  if (!bytes.ok()) {
    if (bytes.status().code() != StatusCode::kNotFound) anchors->problem_ = bytes.status().message() + "; ignored";
    return anchors;
  }
  const std::string text(bytes->begin(), bytes->end());
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) anchors->certificates_.push_back(cert);
  BIO_free(bio);
  ERR_clear_error();
  if (anchors->certificates_.empty() && !text.empty()) anchors->problem_ = path + " holds no PEM certificate";
  return anchors;
}

void TrustAnchors::addTo(X509_STORE* store) const {
  for (X509* c : certificates_) X509_STORE_add_cert(store, c);
  ERR_clear_error();
}

}  // namespace plat
