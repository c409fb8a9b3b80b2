#include "geofixd/Shared/GXIoLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string contents(const GXIoLog& log) { return std::string(log.data(), static_cast<size_t>(log.length())); }

TEST(GXIoLogTest, KeepsTheHeadBeforeTheMarkAndWrapsOnlyAfterIt) {
  GXIoLog log(16);
  EXPECT_EQ(log.data(), nullptr);
  EXPECT_EQ(log.length(), 0);
  EXPECT_EQ(log.printf("HEAD"), 4);
  log.mark();
  // 11 characters and the terminator fill the 12 bytes after the mark.
  EXPECT_EQ(log.printf("%s", "abcdefghijklmnop"), 16);
  EXPECT_EQ(log.length(), 16);
  EXPECT_EQ(std::string(log.data(), 4), "HEAD");
  // Full: the next text starts again at the mark.
  EXPECT_EQ(log.printf("xyz"), 3);
  EXPECT_EQ(log.length(), 16);
  EXPECT_EQ(std::string(log.data(), 8), std::string("HEADxyz\0", 8));
  // The older tail text after it is still there, overwritten oldest first.
  EXPECT_EQ(std::string(log.data() + 8, 4), "efgh");
}

TEST(GXIoLogTest, WithoutAMarkAFullLogTakesNothingMore) {
  GXIoLog log(8);
  EXPECT_EQ(log.printf("abc"), 3);
  EXPECT_EQ(log.printf("defgh"), 5);  // 4 characters fit, the terminator takes the last byte
  EXPECT_EQ(log.length(), 8);
  EXPECT_EQ(std::string(log.data(), 7), "abcdefg");
  EXPECT_EQ(log.printf("more"), 4);  // measured, not written
  EXPECT_EQ(log.length(), 8);
  EXPECT_EQ(std::string(log.data(), 7), "abcdefg");
}

TEST(GXIoLogTest, MarkBeforeAnyWriteDoesNothing) {
  GXIoLog log(8);
  log.mark();
  log.printf("12345678");
  log.printf("x");
  EXPECT_EQ(log.length(), 8);
  EXPECT_EQ(contents(log).substr(0, 7), "1234567");
}

}  // namespace
