/*
 * Checks the ring through its stdio stream, its direct write call and its two ways of reading out,
 * with rings of 4 to 32 bytes so that wrapping can be worked out by hand. Two helpers fetch the
 * content: dumped() empties the ring, while copied() leaves it as it was and can therefore come
 * before a dump of the same text.
 */
#include "geofixd/Shared/GXCircularLogBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// What dumpTo writes, read back through a memory stream.
std::string dumped(GXCircularLogBuffer& ring, int* result = nullptr) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  const int n = ring.dumpTo(out);
  // open_memstream brings text and size up to date only on a flush or close, so the stream is
  // closed before they are read. The array then belongs to the caller.
  fclose(out);
  std::string s(text, size);
  free(text);
  if (result != nullptr) *result = n;
  return s;
}

std::string copied(GXCircularLogBuffer& ring) {
  std::unique_ptr<char[]> bytes;
  const int n = ring.copyContents(bytes);
  return n > 0 ? std::string(bytes.get(), static_cast<size_t>(n)) : std::string();
}

TEST(GXCircularLogBufferTest, WrappedRingKeepsTheNewestBytesAndDumpsOldestFirst) {
  GXCircularLogBuffer ring(10);
  FILE* f = ring.getFile();
  ASSERT_NE(f, nullptr);
  fputs("0123456789AB", f);
  // Twelve bytes into ten: A and B overwrite 0 and 1, so 2 is the oldest byte left.
  EXPECT_EQ(copied(ring), "23456789AB");
  int n = 0;
  EXPECT_EQ(dumped(ring, &n), "23456789AB");
  EXPECT_EQ(n, 10);
  EXPECT_EQ(dumped(ring, &n), "");
  EXPECT_EQ(n, 0);
  // Still usable after the dump.
  fputs("xy", f);
  EXPECT_EQ(copied(ring), "xy");
}

TEST(GXCircularLogBufferTest, ADumpIntoAFullDiskFailsAndKeepsTheContent) {
  GXCircularLogBuffer ring(10);
  fputs("abcd", ring.getFile());
  // /dev/full can be opened but refuses data, so the failure appears at the write or flush.
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(ring.dumpTo(full), -1);
  fclose(full);
  EXPECT_EQ(copied(ring), "abcd");
}

TEST(GXCircularLogBufferTest, PartlyFilledRingDumpsExactlyWhatItReceived) {
  GXCircularLogBuffer ring(10);
  fputs("abcd", ring.getFile());
  int n = 0;
  EXPECT_EQ(dumped(ring, &n), "abcd");
  EXPECT_EQ(n, 4);
}

TEST(GXCircularLogBufferTest, WriteNeverCrossesTheEnd) {
  GXCircularLogBuffer ring(8);
  ASSERT_NE(ring.getFile(), nullptr);
  EXPECT_EQ(ring.write("abcdef", 6), 6);
  // At position 6 of 8 only g and h fit; i to l then overwrite a to d, which leaves e as the
  // oldest byte.
  EXPECT_EQ(ring.write("ghijkl", 6), 2);  // up to the end only
  EXPECT_EQ(ring.write("ijkl", 4), 4);    // the rest lands at the start
  EXPECT_EQ(copied(ring), "efghijkl");
}

TEST(GXCircularLogBufferTest, EmptyOrUnallocatedRingYieldsNothing) {
  GXCircularLogBuffer never(16);
  int n = -1;
  EXPECT_EQ(dumped(never, &n), "");
  EXPECT_EQ(n, 0);
  // Starts non-null, so the check below proves a reset.
  std::unique_ptr<char[]> bytes(new char[1]);
  EXPECT_EQ(never.copyContents(bytes), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(never.write("abc", 3), 0);

  GXCircularLogBuffer empty(16);
  ASSERT_NE(empty.getFile(), nullptr);
  EXPECT_EQ(empty.copyContents(bytes), 0);
  EXPECT_EQ(bytes, nullptr);
}

TEST(GXCircularLogBufferTest, ReleaseFlushesClosesAndFreesAndFcloseReleasesToo) {
  GXCircularLogBuffer ring(32);
  FILE* f = ring.getFile();
  fputs("pending", f);
  EXPECT_TRUE(ring.release());
  EXPECT_FALSE(ring.release());
  EXPECT_EQ(copied(ring), "");

  // A new stream and ring on the next getFile; closing the stream frees it.
  FILE* again = ring.getFile();
  ASSERT_NE(again, nullptr);
  fputs("text", again);
  EXPECT_EQ(copied(ring), "text");
  fclose(again);
  EXPECT_FALSE(ring.release());
  EXPECT_EQ(ring.capacity(), 32);
}

TEST(GXCircularLogBufferTest, OneWriteLargerThanTheRingKeepsItsTail) {
  GXCircularLogBuffer ring(4);
  FILE* f = ring.getFile();
  fputs("abcdefghij", f);
  EXPECT_EQ(copied(ring), "ghij");
}

}  // namespace
