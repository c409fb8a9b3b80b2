#include "platform/notice/UserNotice.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/ScopedPlatformRoot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/testing/Eventually.h"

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

// The run folder's log is a plain file or nothing: a link in its place must
// not carry the line into the file it names, nor a FIFO hold the notice (and
// its caller) until someone reads.
TEST_F(UserNoticeTest, ANoticeGoesNeitherThroughALinkNorIntoAFifo) {
  ASSERT_TRUE(plat::paths::makeRunDirectory().ok());
  const std::string log = root_ + "/run/notices.log";
  const std::string target = root_ + "/elsewhere";
  { std::ofstream(target) << "kept\n"; }
  ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
  int seen = 0;
  plat::notice::setObserverForTesting([&](int, std::string_view, std::string_view) { ++seen; });
  plat::notice::display(0, "Location ERROR", "through a link");
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "kept\n");
  EXPECT_EQ(seen, 1);

  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
  std::atomic<bool> shown{false};
  std::thread notice([&] {
    plat::notice::display(0, "Location ERROR", "into a FIFO");
    shown = true;
  });
  const bool returned = plat::testing::eventually([&] { return shown.load(); });
  if (!returned) {
    // Release the writer so the test ends.
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    notice.join();
    if (reader >= 0) ::close(reader);
  } else {
    notice.join();
  }
  EXPECT_TRUE(returned);
  EXPECT_EQ(seen, 2);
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
