// TrustAnchors: certificates trusted for TLS servers beside the system's CA
// bundle, from one PEM file under the platform root
// (kDefaultPath, "/etc/ssl/anchors.pem").
//
// The file counts only when it is a regular file owned by root or by the
// user the process runs as and not writable by group or others; otherwise it
// is ignored with a reason. A missing file means no extra anchors. The file
// is read from the descriptor that was checked. A damaged certificate in it
// is passed over with a reason; the others count.
//
//   auto anchors = plat::TrustAnchors::load(plat::TrustAnchors::defaultPath());
//   anchors->addTo(store);
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

namespace plat {

class TrustAnchors {
 public:
  static constexpr const char* kDefaultPath = "/etc/ssl/anchors.pem";
  // plat::paths::map(kDefaultPath).
  static std::string defaultPath();

  // Never null; empty when the file is absent, untrusted or unreadable
  // (problem() then says why).
  static std::shared_ptr<const TrustAnchors> load(const std::string& path);
  // The certificates of a PEM text read from `path`; a damaged one is passed
  // over and named in problem(), the others kept.
  static std::shared_ptr<const TrustAnchors> fromPem(std::string_view text, const std::string& path);

  ~TrustAnchors();
  TrustAnchors(const TrustAnchors&) = delete;
  TrustAnchors& operator=(const TrustAnchors&) = delete;

  size_t size() const { return certificates_.size(); }
  const std::string& problem() const { return problem_; }
  // Adds every anchor to the store (duplicates are skipped).
  void addTo(X509_STORE* store) const;

 private:
  TrustAnchors() = default;
  std::vector<X509*> certificates_;
  std::string problem_;
};

}  // namespace plat
