/*
 * Keeps login credentials in a mutex-guarded map and mirrors them in SecretStore. Changes go to
 * the map first and to the store after the lock is released; lookups read the store first and then
 * lay the map's entries over it. The default credential is worked out from that merged view, so a
 * login left by an earlier process counts as well.
 */
#include "platform/urlsession/URLCredentialStorage.h"

#include "platform/urlsession/SecretStore.h"

namespace plat {

URLCredentialStorage& URLCredentialStorage::shared() {
  // Never destroyed: delegate threads may still ask at exit.
  static auto* storage = new URLCredentialStorage();
  return *storage;
}

std::map<std::string, URLCredential> URLCredentialStorage::credentialsForProtectionSpace(
    const URLProtectionSpace& space) const {
  std::map<std::string, URLCredential> found;
  for (auto& [user, password] : SecretStore::shared().logins(space))
    found[user] = URLCredential::withUser(user, password, URLCredential::Persistence::kPermanent);
  std::lock_guard<std::mutex> hold(mutex_);
  // This process's copy wins: it is the one a failing store could not update.
  if (auto it = spaces_.find(space); it != spaces_.end()) {
    for (auto& [user, credential] : it->second) found[user] = credential;
  }
  return found;
}

std::optional<URLCredential> URLCredentialStorage::defaultCredentialForProtectionSpace(
    const URLProtectionSpace& space) const {
  auto all = credentialsForProtectionSpace(space);
  // With two users in the space the choice would be a guess, so neither is returned.
  if (all.size() != 1) return std::nullopt;
  return all.begin()->second;
}

void URLCredentialStorage::setCredential(const URLCredential& credential, const URLProtectionSpace& space) {
  // A kNone or kForSession credential returns here and leaves an earlier permanent one of the same
  // user in place.
  if (credential.persistence != URLCredential::Persistence::kPermanent &&
      credential.persistence != URLCredential::Persistence::kSynchronizable)
    return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    spaces_[space][credential.user] = credential;
  }
  SecretStore::shared().storeLogin(space, credential.user, credential.password);
}

void URLCredentialStorage::removeCredential(const URLCredential& credential, const URLProtectionSpace& space) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = spaces_.find(space); it != spaces_.end()) {
      it->second.erase(credential.user);
      // Drops the space along with its last user, so that no empty inner map stays behind.
      if (it->second.empty()) spaces_.erase(it);
    }
  }
  SecretStore::shared().removeLogin(space, credential.user);
}

void URLCredentialStorage::removeAll() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    spaces_.clear();
  }
  SecretStore::shared().removeAllLogins();
}

}  // namespace plat
