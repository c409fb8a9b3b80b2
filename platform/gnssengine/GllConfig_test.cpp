/*
 * Checks GllConfig through both its entries: parse() on literal text, for the fields it fills and
 * the lines it refuses, and load() on real files whose permissions change between calls. The
 * load() test sets up its platform root before it asks for defaultPath().
 */
#include "platform/gnssengine/GllConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using ::testing::HasSubstr;

TEST(GllConfig, ReadsSourcesJournalAndPairsInOrder) {
  // The comment after the journal path must be cut off; its words would otherwise make the line an
  // unknown setting.
  GllConfig c = GllConfig::parse(
      "# receiver\n"
      "source file /tmp/drive.nmea 20\n"
      "journal /tmp/j.jsonl   # calls\n"
      "leapSeconds 17\n"
      "uere 3.5\n"
      "GX-fix-periodic 1\n"
      "GX-periodic-interval 2000\n");
  EXPECT_TRUE(c.errors.empty());
  EXPECT_EQ(c.source, GllConfig::Source::kFile);
  EXPECT_EQ(c.path, "/tmp/drive.nmea");
  EXPECT_DOUBLE_EQ(c.rate, 20);
  EXPECT_EQ(c.journal, "/tmp/j.jsonl");
  EXPECT_EQ(c.leapSeconds, 17);
  EXPECT_DOUBLE_EQ(c.uere, 3.5);
  ASSERT_EQ(c.pairs.size(), 2u);
  EXPECT_EQ(c.pairs[1].first, "GX-periodic-interval");
  EXPECT_EQ(c.pairs[1].second, "2000");

  c = GllConfig::parse("source serial /dev/ttyUSB0 4800\n");
  EXPECT_EQ(c.source, GllConfig::Source::kSerial);
  EXPECT_EQ(c.baud, 4800u);
  // No newline at the end: the last line must count all the same.
  c = GllConfig::parse("source gpsd 127.0.0.1:2947");
  EXPECT_EQ(c.source, GllConfig::Source::kGpsd);
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.port, 2947);
}

TEST(GllConfig, DropsBadLinesNamingThem) {
  // Each entry breaks one rule, such as a port above 65535, a rate that is not a number, or a GX-
  // key with no value or with two.
  const char* bad[] = {
      "source serial /dev/x 1234",  "source file /x 0",          "source file /x -1",
      "source file /x nan",         "source gpsd localhost",     "source gpsd :2947",
      "source gpsd h:70000",        "source tape /x",            "source",
      "leapSeconds many",           "uere 0",                    "GX-fix-periodic",
      "GX-fix-periodic 1 2",        "colour blue",               "journal",
  };
  for (const char* line : bad) {
    GllConfig c = GllConfig::parse(std::string("leapSeconds 16\n") + line + "\n");
    ASSERT_EQ(c.errors.size(), 1u) << line;
    EXPECT_THAT(c.errors[0], HasSubstr("line 2")) << line;
    EXPECT_EQ(c.leapSeconds, 16) << line;
    EXPECT_TRUE(c.pairs.empty()) << line;
  }
}

TEST(GllConfig, LoadsOnlyAFileNoOneElseCouldWrite) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = GllConfig::defaultPath();
  // Modes are set with chmod below because those given at creation depend on the umask.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
  std::ofstream(path) << "GX-fix-periodic 1\n";
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(GllConfig::load(path).pairs.size(), 1u);

  ::chmod(path.c_str(), 0664);
  // Group write permission on the file refuses it whole: one error and no pairs.
  GllConfig c = GllConfig::load(path);
  EXPECT_TRUE(c.pairs.empty());
  ASSERT_EQ(c.errors.size(), 1u);
  EXPECT_THAT(c.errors[0], HasSubstr("refused"));

  ::chmod(path.c_str(), 0644);
  ::chmod(std::filesystem::path(path).parent_path().c_str(), 0775);
  // The file's own mode is good again here; the group-writable folder alone must be enough to
  // refuse it.
  EXPECT_TRUE(GllConfig::load(path).pairs.empty());
  ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755);

  EXPECT_THAT(GllConfig::load(path + ".missing").errors.at(0), HasSubstr("refused"));
}

}  // namespace
