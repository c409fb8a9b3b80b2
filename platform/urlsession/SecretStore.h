// plat::SecretStore: logins and "always trust" exceptions kept in the
// session's secret service (libsecret), so that they hold after a restart.
//
// The service is used only while one owns its name on the session bus
// ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). The bus is asked
// whether the name has an owner, never to start one, so without a service
// every call answers at once with nothing. Each call looks again, so a
// service (or bus) that comes or goes later is followed. A failure is logged
// without the secret and reported as false or nothing: callers keep their own
// copy in memory. Thread-safe.
//
//   auto& secrets = plat::SecretStore::shared();
//   secrets.storeLogin(space, "ann", "pw");
//   std::map<std::string, std::string> passwords = secrets.logins(space);  // by user
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/urlsession/URLAuthenticationChallenge.h"

namespace plat {

class SecretStore {
 public:
  static SecretStore& shared();

  SecretStore();
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // Whether a secret service owns its name on the session bus now.
  bool available();

  // Passwords by user name.
  std::map<std::string, std::string> logins(const URLProtectionSpace& space);
  bool storeLogin(const URLProtectionSpace& space, const std::string& user, const std::string& password);
  bool removeLogin(const URLProtectionSpace& space, const std::string& user);
  bool removeAllLogins();

  // The public-key hash trusted for a host, port and service.
  std::optional<std::string> trustedKey(const std::string& host, int port, const std::string& service);
  bool storeTrustedKey(const std::string& host, int port, const std::string& service, const std::string& key);
  bool removeAllTrustedKeys();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plat
