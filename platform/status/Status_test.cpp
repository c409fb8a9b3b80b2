/*
 * Checks how Status prints, takes context and maps errno values, and that StatusOr holds either a
 * value or a failure. The last test covers reading the value of a failure, which ends the process.
 */
#include "platform/status/Status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/status/StatusOr.h"

namespace plat {
namespace {

TEST(StatusTest, OkCarriesNoMessageAndFailuresPrintTheirCode) {
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status().toString(), "OK");
  EXPECT_TRUE(Status(StatusCode::kOk, "ignored").message().empty());

  Status s = notFoundError("no such tile");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.code(), StatusCode::kNotFound);
  EXPECT_EQ(s.toString(), "NOT_FOUND: no such tile");
  // A named status uses the copying overload of withContext; the temporary on the next line uses
  // the moving one.
  EXPECT_EQ(s.withContext("loading").toString(), "NOT_FOUND: loading: no such tile");
  EXPECT_TRUE(Status().withContext("loading").ok());
}

TEST(StatusTest, ErrnoMapsToCodes) {
  struct Case {
    int err;
    StatusCode code;
  } cases[] = {
      {ENOENT, StatusCode::kNotFound},          {EEXIST, StatusCode::kAlreadyExists},
      {EACCES, StatusCode::kPermissionDenied},  {ENOSPC, StatusCode::kResourceExhausted},
      {ECONNREFUSED, StatusCode::kUnavailable}, {ETIMEDOUT, StatusCode::kDeadlineExceeded},
      {EXDEV, StatusCode::kUnknown},
  };
  for (const Case& c : cases) {
    Status s = errnoStatus(c.err, "open /x");
    EXPECT_EQ(s.code(), c.code) << c.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The system's error text after it is left unchecked because it differs between platforms.
    EXPECT_EQ(s.message().rfind("open /x: ", 0), 0u) << s.message();
  }
}

TEST(StatusOrTest, HoldsAValueOrAFailure) {
  StatusOr<std::string> good = std::string("bytes");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "bytes");
  EXPECT_EQ(good->size(), 5u);
  EXPECT_TRUE(good.status().ok());

  StatusOr<std::string> bad = dataLossError("truncated");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().code(), StatusCode::kDataLoss);
  EXPECT_EQ(bad.valueOr("fallback"), "fallback");

  // An OK status is not a value.
  StatusOr<int> confused = Status();
  EXPECT_FALSE(confused.ok());
  EXPECT_EQ(confused.status().code(), StatusCode::kInternal);

  // Move-only values move through.
  StatusOr<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  // Moving owned selects the overload that yields an rvalue; plain *owned would need to copy the
  // unique_ptr and would not compile.
  std::unique_ptr<int> taken = *std::move(owned);
  EXPECT_EQ(*taken, 7);
}

TEST(StatusOrDeathTest, ValueOfAFailureAborts) {
  StatusOr<int> bad = unavailableError("down");
  // The statement runs in a child process, whose stderr must match the pattern.
  EXPECT_DEATH((void)bad.value(), "UNAVAILABLE: down");
}

}  // namespace
}  // namespace plat
