#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

#include <gtest/gtest.h>

namespace {

using E = RWKeyValueStoreError;

TEST(RWKeyValueStoreErrorTest, CodesTextsAndGroups) {
  EXPECT_EQ(E::keyValueStoreDisabledError(nullptr, nullptr)->localizedDescription,
            "Error Code = QZKeyValueStoreErrorDisabled (-2006)");
  EXPECT_EQ(E::transactionCancelledError(nullptr, -4003, nullptr)->localizedDescription,
            "Error Code = QZKeyValueStoreErrorTimeout (-4003)");
  EXPECT_EQ(E::transactionCancelledError(nullptr, 77, nullptr)->localizedDescription, "Error Code = 77");
  EXPECT_EQ(E::storeValidationError(nullptr, nullptr)->code, -1007);
  auto clamp = E::serverClampError(nullptr, 0, nullptr);
  EXPECT_EQ(clamp->code, -2002);
  EXPECT_EQ(clamp->retrySeconds, 0u);
  auto underlying = E::keyValueStoreError(-4, "x", nullptr, nullptr, "QZBookkeeperRequestErrorDomain");
  EXPECT_EQ(E::storeAccountSessionExpiredError(nullptr, underlying)->underlyingError, underlying);

  struct Case {
    int64_t code;
    bool recoverable, authentication, accountsChanged, clampError;
  };
  for (const auto& c : {Case{-1003, true, true, true, false}, Case{-2002, true, false, false, true},
                        Case{-1007, false, false, false, false}, Case{-2005, false, false, false, false},
                        Case{-4001, false, false, false, false}, Case{42, true, false, false, false}}) {
    auto e = E::keyValueStoreError(c.code, "", nullptr, nullptr);
    EXPECT_EQ(e->isRecoverableError(), c.recoverable) << c.code;
    EXPECT_EQ(e->isAuthenticationError(), c.authentication) << c.code;
    EXPECT_EQ(e->isAccountsChangedError(), c.accountsChanged) << c.code;
    EXPECT_EQ(e->isClampError(), c.clampError) << c.code;
  }
  auto mismatch = E::storeAccountMismatchError("Old", "New", nullptr, nullptr);
  EXPECT_EQ(mismatch->previousStoreAccount, "Old");
  EXPECT_EQ(mismatch->currentStoreAccount, "New");
}

}  // namespace
