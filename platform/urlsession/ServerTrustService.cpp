/*
 * Decides whether a server whose certificate check failed may still be used, from exceptions held
 * in a mutex-guarded map and in SecretStore. evaluate() asks the map first and the store second;
 * adding and clearing exceptions change both in that same order. The lock covers only the map and
 * is released before each SecretStore call. promptUser() touches neither: it turns the pressed
 * button into an Answer, and recording an exception after kContinueAndAlwaysTrust is left to its
 * caller.
 */
#include "platform/urlsession/ServerTrustService.h"

#include <future>

#include "platform/ui/AlertCenter.h"
#include "platform/urlsession/SecretStore.h"

namespace plat {

ServerTrustService& ServerTrustService::shared() {
  static auto* service = new ServerTrustService();
  return *service;
}

ServerTrustService::Decision ServerTrustService::evaluate(const ServerTrust& trust, const std::string& service) const {
  // Refused before the lookups, so neither comparison below runs with an empty key.
  if (trust.publicKey.empty()) return Decision::kDeny;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = exceptions_.find({trust.host, trust.port, service});
    if (it != exceptions_.end() && it->second == trust.publicKey) return Decision::kAllow;
  }
  if (SecretStore::shared().trustedKey(trust.host, trust.port, service) == trust.publicKey) return Decision::kAllow;
  return Decision::kAskUser;
}

void ServerTrustService::addException(const ServerTrust& trust, const std::string& service) {
  if (trust.publicKey.empty()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    exceptions_[{trust.host, trust.port, service}] = trust.publicKey;
  }
  SecretStore::shared().storeTrustedKey(trust.host, trust.port, service, trust.publicKey);
}

void ServerTrustService::removeAllExceptions() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    exceptions_.clear();
  }
  SecretStore::shared().removeAllTrustedKeys();
}

ServerTrustService::Answer ServerTrustService::promptUser(const ServerTrust& trust, const std::string& service,
                                                         const std::string& connectionName) {
  ui::Alert alert;
  alert.title = "Cannot Verify Server Identity";
  alert.message = connectionName + " cannot verify the identity of \"" + trust.host + "\" (" + service +
                  "). Its key is " + trust.publicKey + ". Continue only if you trust this server.";
  // The order matters: the callback gets a position in this list, so 1 is Continue and 2 is Always
  // Trust; any other number counts as Cancel.
  alert.actions = {{"Cancel", ui::AlertAction::Style::kCancel},
                   {"Continue", ui::AlertAction::Style::kDefault},
                   {"Always Trust", ui::AlertAction::Style::kDefault}};
  // A promise cannot be copied, so the callback shares it, which keeps the lambda copyable.
  auto answered = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = answered->get_future();
  ui::AlertCenter::shared().present(std::move(alert), [answered](size_t action, const std::vector<std::string>&) {
    answered->set_value(action == 1 ? Answer::kContinue : action == 2 ? Answer::kContinueAndAlwaysTrust : Answer::kCancel);
  });
  return answer.get();
}

}  // namespace plat
