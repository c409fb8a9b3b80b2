/*
 * Drives the process-wide veneer through its load rules against an installed test root: no engine
 * row, no library, a file or link that is refused, then a good build. The first test is one long
 * sequence because the instance and its loaded state outlive each step, so the order of the blocks
 * matters. The death test covers a build that lacks a symbol, in a child process.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/testing/GllTestRoot.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new GllTestRoot());

// Counts overlapping matches too, since the search resumes one character on: "aa" is found twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(GXGllVeneer, OnlyTheEngineRowLoadsTheInstalledLibraryAndAMissingOneIsRetried) {
  // The steps below need a process in which nothing has loaded the library yet; once it is loaded,
  // the failure paths can't be reached.
  if (GXGllVeneer::isLoaded()) GTEST_SKIP() << "loaded earlier in this process";
  {
    GllTestRoot::useDevice(true, {});  // the simulated TV
    GXLogCapture log;
    EXPECT_EQ(GXGllVeneer::instance(), nullptr);
    // Without the engine row the variant isn't even constructed, so its creation line must be
    // absent.
    EXPECT_THAT(log.text(), Not(HasSubstr("creating new 90 instance")));
  }
  GllTestRoot::useDevice(false, {"GnssReceiver1,1"});
  GllTestRoot::uninstall();
  GXGllVeneer* veneer = nullptr;
  {
    GXLogCapture log;
    veneer = GXGllVeneer::instance();
    ASSERT_NE(veneer, nullptr);
    EXPECT_EQ(GXGllVeneer::instance(), veneer);
    EXPECT_FALSE(GXGllVeneer::isLoaded());
    EXPECT_EQ(veneer->GlctReqStart(nullptr, nullptr), 0);
    EXPECT_EQ(veneer->GlctReqCreateDefault(GLCT_REQ_FIX_PERIODIC, nullptr), nullptr);
    const std::string text = log.text();
    EXPECT_EQ(occurrences(text, "creating new 90 instance"), 1u);
    // Two calls to instance give two load attempts but a single construction, hence 2 here and 1
    // above.
    EXPECT_EQ(occurrences(text, "failed to load library " + GllTestRoot::installedPath()), 2u);
    EXPECT_THAT(text, HasSubstr("pf_GlctReqStart: derefrencing NULL function"));
    EXPECT_THAT(text, HasSubstr("pf_GlctReqCreateDefault: derefrencing NULL function"));
  }
  // Writable by the group, or a link in its place: refused as if absent.
  GllTestRoot::install("libgll.dylib", 0775);
  {
    GXLogCapture log;
    GXGllVeneer::ensureLoaded();
    EXPECT_FALSE(GXGllVeneer::isLoaded());
    EXPECT_THAT(log.text(), HasSubstr("failed to load library"));
  }
  GllTestRoot::uninstall();
  // The link points at a good build, so only its being a link can cause the refusal.
  std::filesystem::create_symlink(GllTestRoot::built("libgll.dylib"), GllTestRoot::installedPath());
  {
    GXLogCapture log;
    GXGllVeneer::ensureLoaded();
    EXPECT_FALSE(GXGllVeneer::isLoaded());
    EXPECT_THAT(log.text(), HasSubstr("failed to load library"));
  }
  GllTestRoot::uninstall();
  GllTestRoot::install("libgll.dylib");
  {
    GXLogCapture log;
    // The same object as before the load: pointers handed out earlier stay valid and gain the
    // resolved functors.
    EXPECT_EQ(GXGllVeneer::instance(), veneer);
    EXPECT_TRUE(GXGllVeneer::isLoaded());
    EXPECT_THAT(log.text(), HasSubstr("library " + GllTestRoot::installedPath() + " loaded"));
  }
  // The data objects are now the library's.
  ASSERT_NE(veneer->handle, nullptr);
  EXPECT_EQ(static_cast<void*>(veneer->otHalPlatf), dlsym(veneer->handle, "_otHalPlatf"));
  EXPECT_EQ(static_cast<void*>(veneer->dfltFarStart), dlsym(veneer->handle, "_dfltFarStart"));
  EXPECT_EQ(veneer->otHalPlatf->version, 1u);
  EXPECT_NE(veneer->GpsHalGetTimer.fn, nullptr);
}

// The threadsafe style runs the test binary again for the child, which therefore starts with no
// library loaded. The log is sent to standard error there because that is the stream EXPECT_DEATH
// matches.
TEST(GXGllVeneerDeathTest, ABuildLackingAnEntryPointEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        GXLogEnableStandardError(nullptr);
        GllTestRoot::install("libgll-without-stop-all.dylib");
        GXGllVeneer::instance();
      },
      "failed to load symbol for func GlctReqStopAll");
}

}  // namespace
