// plat::URLCredentialStorage: the process's store of login credentials, by
// protection space (host, port, protocol, realm, method) and user name.
//
// A permanent credential is kept in memory for the life of the process and,
// while a secret service is on the session bus, in it as well (SecretStore),
// so that a later process finds it; a session-only credential is never
// stored. A failing secret service leaves the memory copy alone. Nothing
// here is written to a file or a log. Thread-safe.
//
//   auto& store = plat::URLCredentialStorage::shared();
//   store.setCredential(credential, space);
//   auto all = store.credentialsForProtectionSpace(space);
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/urlsession/URLAuthenticationChallenge.h"

namespace plat {

class URLCredentialStorage {
 public:
  static URLCredentialStorage& shared();

  // By user name.
  std::map<std::string, URLCredential> credentialsForProtectionSpace(const URLProtectionSpace& space) const;
  // The one credential of a space that holds exactly one.
  std::optional<URLCredential> defaultCredentialForProtectionSpace(const URLProtectionSpace& space) const;
  // Keeps a permanent or synchronizable credential (replacing the user's
  // earlier one); others are not stored.
  void setCredential(const URLCredential& credential, const URLProtectionSpace& space);
  void removeCredential(const URLCredential& credential, const URLProtectionSpace& space);
  // Memory and the secret service alike.
  void removeAll();

 private:
  mutable std::mutex mutex_;
  std::map<URLProtectionSpace, std::map<std::string, URLCredential>> spaces_;
};

}  // namespace plat
