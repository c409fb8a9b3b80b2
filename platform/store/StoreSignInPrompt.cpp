/*
 * Asks for the active account's token in an alert, stores what was typed and reports the outcome
 * as a Status, which storeCodeForStatus() turns into the store's number.
 */
#include "platform/store/StoreSignInPrompt.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/store/StoreAccount.h"
#include "platform/ui/AlertCenter.h"

namespace plat {

uint64_t StoreSignInPrompt::present(std::function<void(Status)> done) {
  auto account = StoreAccountStore::defaultStore().activeAccount();
  if (!account) {
    done(permissionDeniedError("not signed in to the store"));
    return 0;
  }
  ui::Alert alert;
  alert.title = kTitle;
  alert.message = "Enter the store token of \"" + account->accountName + "\" (" + account->dsidString() + ").";
  alert.actions = {{"Cancel", ui::AlertAction::Style::kCancel}, {"Sign In", ui::AlertAction::Style::kDefault}};
  alert.textFields = {{"Token", true}};
  // The callback works on this copy, so the token goes to the account named in the message even if
  // another becomes active meanwhile.
  const StoreAccount who = *account;
  return ui::AlertCenter::shared().present(
      std::move(alert), [done = std::move(done), who](size_t action, const std::vector<std::string>& texts) {
        // The index follows the order of alert.actions: 0 is Cancel, 1 is Sign In.
        if (action == 0) return done(cancelledError("store sign-in cancelled"));
        if (texts.empty() || texts[0].empty()) return done(permissionDeniedError("no store token entered"));
        StoreAccount signedIn = who;
        signedIn.token = texts[0];
        Status stored = StoreAccountStore::signIn(signedIn);
        if (!stored.ok()) return done(permissionDeniedError("the store account could not be stored"));
        StoreAccountStore::defaultStore().refresh();
        done(Status());
      });
}

int StoreSignInPrompt::storeCodeForStatus(const Status& status) {
  if (status.ok()) return 0;
  // Every failure other than a cancellation gives 5, including codes present() does not produce.
  return status.code() == StatusCode::kCancelled ? kSignInCancelledCode : kWrongCredentialsCode;
}

}  // namespace plat
