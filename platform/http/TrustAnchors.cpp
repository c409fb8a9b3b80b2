#include "platform/http/TrustAnchors.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths/Paths.h"

namespace plat {

std::string TrustAnchors::defaultPath() { return paths::map(kDefaultPath); }

TrustAnchors::~TrustAnchors() {
  for (X509* c : certificates_) X509_free(c);
}

std::shared_ptr<const TrustAnchors> TrustAnchors::load(const std::string& path) {
  std::shared_ptr<TrustAnchors> anchors(new TrustAnchors());
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) anchors->problem_ = path + ": " + std::strerror(errno);
    return anchors;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    anchors->problem_ = path + " is not a regular file; ignored";
  } else if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    anchors->problem_ = path + " has an untrusted owner; ignored";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    anchors->problem_ = path + " is group- or world-writable; ignored";
  }
  if (!anchors->problem_.empty()) {
    ::close(fd);
    return anchors;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > (4u << 20)) {
      anchors->problem_ = path + " is too large; ignored";
      ::close(fd);
      return anchors;
    }
  }
  ::close(fd);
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
