#include "platform/urlsession/URLCredentialStorage.h"

namespace plat {

URLCredentialStorage& URLCredentialStorage::shared() {
  // Never destroyed: delegate threads may still ask at exit.
  static auto* storage = new URLCredentialStorage();
  return *storage;
}

std::map<std::string, URLCredential> URLCredentialStorage::credentialsForProtectionSpace(
    const URLProtectionSpace& space) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = spaces_.find(space);
  return it == spaces_.end() ? std::map<std::string, URLCredential>() : it->second;
}

std::optional<URLCredential> URLCredentialStorage::defaultCredentialForProtectionSpace(
    const URLProtectionSpace& space) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = spaces_.find(space);
  if (it == spaces_.end() || it->second.size() != 1) return std::nullopt;
  return it->second.begin()->second;
}

void URLCredentialStorage::setCredential(const URLCredential& credential, const URLProtectionSpace& space) {
  if (credential.persistence != URLCredential::Persistence::kPermanent &&
      credential.persistence != URLCredential::Persistence::kSynchronizable)
    return;
  std::lock_guard<std::mutex> hold(mutex_);
  spaces_[space][credential.user] = credential;
}

void URLCredentialStorage::removeCredential(const URLCredential& credential, const URLProtectionSpace& space) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = spaces_.find(space);
  if (it == spaces_.end()) return;
  it->second.erase(credential.user);
  if (it->second.empty()) spaces_.erase(it);
}

void URLCredentialStorage::removeAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  spaces_.clear();
}

}  // namespace plat
