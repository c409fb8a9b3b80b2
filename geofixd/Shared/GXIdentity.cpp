#include "geofixd/Shared/GXIdentity.h"

#include <openssl/crypto.h>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/activation/DeviceActivation.h"
#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"

namespace {

void cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// The "Identity" dictionary of a settings file that only its owner (root or
// this process's user) can read or write; false with a reason otherwise.
bool readOwnerOnlyIdentity(const std::string& path, GXNameValuePair& identity, std::string& problem) {
  auto bytes = plat::files::readChecked(path, plat::files::Trust::kOwnerOnly, 1u << 20);
  if (!bytes.ok()) {
    problem = bytes.status().message();
    return false;
  }
  plat::ValueRef root = plat::plist::decode(bytes->data(), bytes->size());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  if (!root) {
    problem = "not a property list";
    return false;
  }
  GXNameValuePair settings(*root);
  if (!settings.get("Identity", identity, -1)) {
    problem = "no Identity there";
    return false;
  }
  return true;
}

}  // namespace

GXIdentity* GXIdentity::instance() {
  // Kept for the life of the process.
  static GXIdentity* identity = new GXIdentity(GXDaemonSettings::instance());
  return identity;
}

GXIdentity::GXIdentity(std::shared_ptr<GXSettings> settings) : settings_(std::move(settings)) {
  // Followed before the identity is read: a change posted in between is
  // heard (every read takes the mutex).
  observer_ = plat::SystemNotificationCenter::shared().addObserver(plat::activation::kIdentityChangedNotification,
                                                                   [this](const std::string&) { onIdentityStateChanged(); });
  loadIdentity();
  loadCertificate();
  loadCertificatesArray();
}

GXIdentity::~GXIdentity() {
  if (observer_ != 0) plat::SystemNotificationCenter::shared().removeObserver(observer_);
}

bool GXIdentity::customIdentity(std::string& path, std::string& password) {
  GXNameValuePair identity;
  if (!settings_->get("Identity", identity, -1)) return false;
  std::string configured;
  if (!identity.get("Path", path, -1) || !identity.get("Password", configured, -1)) {
    cleanse(configured);
    return false;
  }
  cleanse(configured);
  // The pass phrase counts only from the owner-only override file.
  const std::string& managed = settings_->managedFilePath();
  GXNameValuePair trusted;
  std::string problem;
  if (readOwnerOnlyIdentity(managed, trusted, problem) && trusted.get("Password", password, -1)) {
    trusted.get("Path", path, -1);
    return true;
  }
  // Name the file the refused pass phrase came from.
  GXNameValuePair untrusted;
  std::string ignored;
  plat::ValueRef managedRoot = plat::plist::readFile(managed);
  bool inManaged = false;
  if (managedRoot) {
    GXNameValuePair m(*managedRoot);
    std::string p;
    inManaged = m.get("Identity", untrusted, -1) && untrusted.get("Password", p, -1);
    cleanse(p);
  }
  GXLOG_ERROR("Identity Password in %s refused: a pass phrase counts only in %s, readable by its owner alone (0600)\n",
              inManaged ? managed.c_str() : settings_->filePath().c_str(), managed.c_str());
  return false;
}

void GXIdentity::loadIdentity() {
  GXMutexGuard guard(mutex_);
  identity_.reset();
  std::string path;
  std::string password;
  if (customIdentity(path, password)) {
    GXLOG("Generic", kGXLogStatus, "using custom identity from %s\n", path.c_str());
    auto archive = plat::files::readChecked(path, plat::files::Trust::kAny, 1u << 20);
    if (!archive.ok()) {
      cleanse(password);
      GXLOG_ERROR("could not create input stream for identity %s\n", path.c_str());
      return;
    }
    auto imported = plat::ClientIdentity::fromPkcs12(*archive, password);
    cleanse(password);
    OPENSSL_cleanse(archive->data(), archive->size());
    if (!imported.ok()) {
      GXLOG_ERROR("PKCS#12 import of %s failed: %s\n", path.c_str(), imported.status().message().c_str());
      GXLOG_ERROR("identity load from file failed\n");
      return;
    }
    identity_ = *imported;
  } else {
    auto device = plat::activation::copyDeviceIdentity();
    if (!device.ok()) {
      GXLOG_ERROR("could not copy the device identity: %s\n", device.status().toString().c_str());
    } else {
      identity_ = *device;
    }
  }
  if (identity_) GXLOG("Generic", kGXLogStatus, "identity: %s\n", identity_->subject().c_str());
}

void GXIdentity::loadCertificate() {
  GXMutexGuard guard(mutex_);
  certificate_.clear();
  if (!identity_) {
    GXLOG_ERROR("identity %p not available\n", static_cast<const void*>(identity_.get()));
    return;
  }
  certificate_ = identity_->certificatePem();
  GXLOG("Generic", kGXLogStatus, "certificate: %s\n", identity_->subject().c_str());
}

void GXIdentity::loadCertificatesArray() {
  GXMutexGuard guard(mutex_);
  certificatesArray_.reset();
  if (identity_ && !certificate_.empty()) {
    certificatesArray_ = identity_;
    GXLOG("Generic", kGXLogStatus, "certificate array: %s\n", identity_->subject().c_str());
  } else {
    GXLOG_ERROR("identity %p or certificate %p not available\n", static_cast<const void*>(identity_.get()),
                certificate_.empty() ? nullptr : static_cast<const void*>(certificate_.data()));
  }
}

void GXIdentity::onIdentityStateChanged() {
  GXMutexGuard guard(mutex_);
  GXLOG("Generic", kGXLogStatus, "activation state changed; re-loading identity\n");
  loadIdentity();
  loadCertificate();
  loadCertificatesArray();
}

std::shared_ptr<const plat::ClientIdentity> GXIdentity::getIdentity() {
  GXMutexGuard guard(mutex_);
  return certificatesArray_;
}

std::shared_ptr<const plat::ClientIdentity> GXIdentity::identity() {
  GXMutexGuard guard(mutex_);
  return identity_;
}

std::string GXIdentity::certificate() {
  GXMutexGuard guard(mutex_);
  return certificate_;
}
