/*
 * Turns a PEM file into a list of OpenSSL certificates and adds them to a verification store. load
 * does the checked read and leaves the parsing to fromPem; both return an object even when nothing
 * could be used. That object owns one reference to each certificate and frees it in its
 * destructor.
 */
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
  auto bytes = files::readChecked(path, files::Trust::kNotWritableByOthers, 4u << 20);
  if (!bytes.ok()) {
    std::shared_ptr<TrustAnchors> anchors(new TrustAnchors());
    // An absent file leaves problem_ empty, which tells it apart from a refused one, though both
    // give no anchors.
    if (bytes.status().code() != StatusCode::kNotFound) anchors->problem_ = bytes.status().message() + "; ignored";
    return anchors;
  }
  return fromPem(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

std::shared_ptr<const TrustAnchors> TrustAnchors::fromPem(std::string_view text, const std::string& path) {
  std::shared_ptr<TrustAnchors> anchors(new TrustAnchors());
  // Block by block, so that a damaged certificate costs only itself: the
  // ones after it are still trusted. Blocks of other kinds (a key) are no
  // anchors and are passed over.
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  size_t damaged = 0;
  // A failed BIO_new_mem_buf skips the loop; BIO_free accepts the null.
  while (bio != nullptr) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const size_t left = BIO_ctrl_pending(bio);
    if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
      // No further BEGIN line is the normal end, not damage. The error queue is cleared each time
      // so that the next round does not judge by an old error.
      const bool atEnd = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
      ERR_clear_error();
      if (atEnd) break;
      ++damaged;
      // A block is always read to its end line (or the text's end).
      if (BIO_ctrl_pending(bio) >= left) break;
      continue;
    }
    const std::string_view kind(name);
    const bool trusted = kind == PEM_STRING_X509_TRUSTED;
    if (trusted || kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD) {
      // The d2i functions advance the pointer they are given, so they get a copy; data must still
      // point at the block's start when it is freed.
      const unsigned char* p = data;
      X509* cert = trusted ? d2i_X509_AUX(nullptr, &p, length) : d2i_X509(nullptr, &p, length);
      if (cert != nullptr) {
        anchors->certificates_.push_back(cert);
      } else {
        ++damaged;
      }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  ERR_clear_error();
  // Damage takes precedence over finding nothing: a lone spoilt certificate is reported as
  // damaged, a lone key as no PEM certificate.
  if (damaged > 0) {
    anchors->problem_ = path + " holds " + std::to_string(damaged) + " damaged certificate" + (damaged > 1 ? "s" : "") +
                        ", passed over";
  } else if (anchors->certificates_.empty() && !text.empty()) {
    anchors->problem_ = path + " holds no PEM certificate";
  }
  return anchors;
}

void TrustAnchors::addTo(X509_STORE* store) const {
  // The store takes its own reference, so it may outlive this object.
  for (X509* c : certificates_) X509_STORE_add_cert(store, c);
  ERR_clear_error();
}

}  // namespace plat
