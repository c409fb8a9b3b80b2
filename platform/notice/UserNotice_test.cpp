#include "platform/notice/UserNotice.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ScopedPlatformRoot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

class UserNoticeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::notice::setObserverForTesting(nullptr);
  }
  std::string readLog() {
    std::ifstream in(root_ + "/run/notices.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(UserNoticeTest, EachNoticeIsOneEscapedLineInTheRunFolder) {
  plat::notice::display(plat::notice::kStopLevel, "Location ERROR", "could not open\n");
  plat::notice::display(2, "tab\there", "back\\slash");
  EXPECT_EQ(readLog(), "0\tLocation ERROR\tcould not open\\n\n2\ttab\\there\tback\\\\slash\n");
}

// A notice cut short (a full disk) is dropped whole: the next one is not
// written on from its part.
TEST_F(UserNoticeTest, ANoticeCutShortLeavesNoPartBehind) {
  plat::notice::display(0, "first", "one");
  const auto size = std::filesystem::file_size(root_ + "/run/notices.log");
  ASSERT_TRUE(plat::testing::withFileSizeLimit(size + 4, [&] { plat::notice::display(0, "second", "two"); }));
  plat::notice::display(0, "third", "three");
  EXPECT_EQ(readLog(), "0\tfirst\tone\n0\tthird\tthree\n");
}

TEST_F(UserNoticeTest, ObserverSeesTheNoticeAsGiven) {
  std::vector<std::tuple<int, std::string, std::string>> seen;
  plat::notice::setObserverForTesting([&](int level, std::string_view header, std::string_view message) {
    seen.emplace_back(level, std::string(header), std::string(message));
  });
  plat::notice::display(0, "Location ERROR", "line one\nline two");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_tuple(0, std::string("Location ERROR"), std::string("line one\nline two")));
}

}  // namespace
