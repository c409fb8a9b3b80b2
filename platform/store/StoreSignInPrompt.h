// StoreSignInPrompt: the store's sign-in prompt before an authenticated
// request that needs authentication: an in-app alert (plat::ui::AlertCenter)
// for the active account with one secure field for its token, and the
// actions "Cancel" and "Sign In". Signing in with a token replaces the
// account's token (StoreAccountStore::signIn); the text is never logged.
//
// The answer, on the main queue, once: OK when signed in; kCancelled
// (kSignInCancelledCode to the store's callers) when the person cancelled;
// kPermissionDenied (kWrongCredentialsCode) for an empty token, nobody
// signed in, or a token that could not be stored.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/status/Status.h"

namespace plat {

class StoreSignInPrompt {
 public:
  static constexpr int kSignInCancelledCode = 16;
  static constexpr int kWrongCredentialsCode = 5;
  static constexpr const char* kTitle = "Sign In to the Store";

  // The alert's id (0 when nobody is signed in: then `done` hears
  // kPermissionDenied at once).
  static uint64_t present(std::function<void(Status)> done);
  // The store's code for an answer of present(): 0, 16 or 5.
  static int storeCodeForStatus(const Status& status);
};

}  // namespace plat
