/*
 * Walks one controller through the accounts a request might go out under and checks the verdict
 * and the error at each stage. The stages build on one another: the account stored by
 * resetAcceptedCredentials is what the later sign-in and the sign-out are compared with, so their
 * order matters. The preference cache is dropped before and after, so no accepted entry is carried
 * over in memory.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"

namespace {

class AuthenticationControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::prefs::resetCacheForTesting(); }
  void TearDown() override { plat::prefs::resetCacheForTesting(); }
  plat::testing::ScopedPlatformRoot root_;
  RWKeyValueStoreAuthenticationController auth_;
};

TEST_F(AuthenticationControllerTest, AcceptedAccountsAndTheirErrors) {
  RWKeyValueStoreError::Ref error;
  ASSERT_TRUE(plat::StoreAccountStore::signIn({123, "Ann", "t1"}).ok());
  // Nothing accepted yet.
  EXPECT_FALSE(auth_.isAuthenticationValidForTransaction(nullptr, &error));
  EXPECT_EQ(error->code, -1001);
  EXPECT_TRUE(error->isAccountsChangedError());

  auth_.resetAcceptedCredentials();
  // Read past the controller, to pin the stored form: the numeric identifier 123 is kept as the
  // string "123".
  auto stored = plat::prefs::copyValue("com.zarvo.ledgerly", "QZKeyValueStore.LastDsid", "mobile");
  ASSERT_TRUE(stored && stored->is(plat::Kind::String));
  EXPECT_EQ(stored->str(), "123");
  EXPECT_EQ(auth_.acceptedDSIDText(), "Ann");
  EXPECT_TRUE(auth_.isAuthenticationValidForTransaction(nullptr, &error));

  // Another account.
  ASSERT_TRUE(plat::StoreAccountStore::signIn({456, "Bob", "t2"}).ok());
  EXPECT_FALSE(auth_.isAuthenticationValidForTransaction(nullptr, &error));
  EXPECT_EQ(error->code, -1003);
  EXPECT_EQ(error->previousStoreAccount, "Ann");
  EXPECT_EQ(error->currentStoreAccount, "Bob");

  // Nobody signed in: the previous account is the identifier.
  ASSERT_TRUE(plat::StoreAccountStore::signOut().ok());
  EXPECT_FALSE(auth_.isAuthenticationValidForTransaction(nullptr, &error));
  EXPECT_EQ(error->code, -1002);
  EXPECT_EQ(error->previousStoreAccount, "123");
  // The text shown to a user must not carry the third sign-in field of the account.
  EXPECT_EQ(error->localizedDescription.find("t1"), std::string::npos);

  // The same call failed just above with nobody signed in; the flag alone turns the verdict.
  auth_.setShouldAuthenticate(true);
  EXPECT_TRUE(auth_.isAuthenticationValidForTransaction(nullptr, &error));
  EXPECT_TRUE(auth_.shouldForceAuthenticationForTransaction(nullptr));

  // Signed out, resetting removes the accepted entries.
  auth_.resetAcceptedCredentials();
  EXPECT_EQ(auth_.acceptedDSID(), std::nullopt);
}

}  // namespace
