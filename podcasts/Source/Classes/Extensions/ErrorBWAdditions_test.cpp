/*
 * Drives the error reporting through captured standard output and a caught exception, then checks
 * the status-to-code mapping. The helpers build a uniform error, so that each case differs only by
 * its code and the errors it wraps.
 */
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

BWError error(int64_t code) {
  BWError e;
  e.domain = "TestDomain";
  e.code = code;
  e.localizedDescription = "It failed";
  e.localizedFailureReason = "the disk";
  e.userInfo = plat::Value::dictionary();
  e.userInfo->setEntry("k", plat::Value::string("v"));
  return e;
}

TEST(ErrorBWAdditionsTest, OneLinePerDetailedErrorTheStackAndTheExceptionsForms) {
  plat::testing::ScopedPlatformRoot root;
  BWError outer = error(1);
  outer.detailedErrors = {error(2), error(3)};
  {
    // Each capture has its own file and scope, so the second text holds nothing of the first.
    rw_testing::StdoutCapture capture(root.path("/out"));
    ErrorBWAdditions::logAndThrow(outer, false, false);
    std::string text = capture.text();
    // The user info dictionary is expected as compact JSON after the code and domain.
    EXPECT_EQ(count(text, "[2 TestDomain] {\"k\":\"v\"}"), 1u) << text;
    EXPECT_EQ(count(text, "[3 TestDomain]"), 1u);
    // The outer error has wrapped ones, so its own line must be absent.
    EXPECT_EQ(count(text, "[1 TestDomain]"), 0u);
  }
  {
    rw_testing::StdoutCapture capture(root.path("/out2"));
    ErrorBWAdditions::logAndThrow(error(4), false);  // the stack is printed by default
    std::string text = capture.text();
    EXPECT_EQ(count(text, "[4 TestDomain]"), 1u);
    EXPECT_NE(text.find("0   "), std::string::npos) << text;  // the first frame of the stack
  }
  try {
    ErrorBWAdditions::logAndThrow(error(259), true, false);
    // Reached only if nothing was thrown; without it a plain return would pass the test.
    FAIL() << "returned";
  } catch (const BWLibraryException& e) {
    EXPECT_EQ(e.name(), "NSError: TestDomain (259)");
    EXPECT_EQ(e.reason(), "It failed | the disk");
    // The exception hands on the error's user info, so a catcher can read its entries.
    EXPECT_EQ(e.userInfo()->entry("k")->str(), "v");
  }
}

TEST(ErrorBWAdditionsTest, StoreFailuresMapToTheirCodes) {
  EXPECT_EQ(BWError::fromStatus(plat::dataLossError("x")).code, 259);
  EXPECT_EQ(BWError::fromStatus(plat::failedPreconditionError("x")).code, 134100);
  // An internal error has no case of its own and shows the fallback code.
  EXPECT_EQ(BWError::fromStatus(plat::internalError("x")).code, 134060);
}

}  // namespace
