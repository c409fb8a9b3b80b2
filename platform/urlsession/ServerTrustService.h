// plat::ServerTrustService: what to do with a server whose certificate
// failed the check, and the prompt that asks the person.
//
// evaluate() allows a server whose host, port and service hold an exception
// for exactly its public key; a server whose key is known otherwise is for
// the person to judge (kAskUser); anything else is refused. An exception
// ("always trust") is kept for that key only, in memory for the life of the
// process and, while a secret service is on the session bus, in it as well
// (SecretStore), so that a later process finds it: a server that later shows
// another key is asked about again.
//
// promptUser() shows the trust prompt as an in-app alert (platform/ui's
// AlertCenter) and waits for the answer; it must not be called on the main
// thread, which answers it. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/urlsession/URLAuthenticationChallenge.h"

namespace plat {

class ServerTrustService {
 public:
  enum class Decision { kAllow, kAskUser, kDeny };
  enum class Answer { kCancel, kContinue, kContinueAndAlwaysTrust };

  static ServerTrustService& shared();

  Decision evaluate(const ServerTrust& trust, const std::string& service) const;
  void addException(const ServerTrust& trust, const std::string& service);
  // Memory and the secret service alike.
  void removeAllExceptions();

  // Blocks until the person answers the prompt.
  Answer promptUser(const ServerTrust& trust, const std::string& service, const std::string& connectionName);

 private:
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, int, std::string>, std::string> exceptions_;
};

}  // namespace plat
