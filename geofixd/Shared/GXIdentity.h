// GXIdentity: the TLS client identity with which geofixd authenticates to
// its servers. By default the device identity of the device-activation
// service (plat::activation); the daemon setting "Identity" with "Path" (a
// PKCS#12 file) and "Password" (its pass phrase) replaces it.
//
// The pass phrase is a secret: it counts only from the managed override file
// of the settings, and only while that file is a regular file of root or of
// the daemon's own user that nobody else can read or write (0600). A pass
// phrase found anywhere else (the 0644 preferences file, a looser override
// file) is refused with an ERROR naming the file, and the device identity is
// used. The pass phrase never appears in a log record.
//
// The identity, its certificate and the form the HTTP client takes
// (getIdentity) are reloaded together on the identity-changed notification;
// a failed load leaves them empty (no fallback to the device identity once a
// custom one is configured). The getters take the mutex and hand out shared
// references that stay valid across reloads.
//
//   if (auto id = GXIdentity::instance()->getIdentity()) requester.setClientIdentity(id);
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "platform/http/ClientIdentity.h"

class GXSettings;

class GXIdentity {
 public:
  static GXIdentity* instance();

  // Reads its settings from `settings` (the daemon settings for instance()).
  explicit GXIdentity(std::shared_ptr<GXSettings> settings);
  ~GXIdentity();
  GXIdentity(const GXIdentity&) = delete;
  GXIdentity& operator=(const GXIdentity&) = delete;

  // The identity with its certificate, as the HTTP client takes it; null
  // when either is missing.
  std::shared_ptr<const plat::ClientIdentity> getIdentity();
  std::shared_ptr<const plat::ClientIdentity> identity();
  // The certificate's PEM text; empty when there is none.
  std::string certificate();

  void loadIdentity();
  void loadCertificate();
  void loadCertificatesArray();
  void onIdentityStateChanged();

 private:
  // The configured PKCS#12 path and pass phrase, when both count.
  bool customIdentity(std::string& path, std::string& password);

  std::shared_ptr<GXSettings> settings_;
  BasicMutex mutex_{"GXIdentity", true, true};
  std::shared_ptr<const plat::ClientIdentity> identity_;
  std::string certificate_;
  std::shared_ptr<const plat::ClientIdentity> certificatesArray_;
  uint64_t observer_ = 0;
};
