/*
 * Drives the collector line by line with literal responses and checks what it reports after the
 * last line. Collectors are built fresh inside each test or case, so no state passes between them.
 * The table-driven tests play an earlier block first, so that anything left over from it would
 * show up in the final figures. Where keeping is switched off, that happens before the first line
 * is added.
 */
#include "platform/http/HttpHeaderCollector.h"

#include <gtest/gtest.h>

#include <vector>

namespace plat {
namespace {

TEST(HttpHeaderCollectorTest, KeepsTheLastResponsesFieldsAndDropsBadLines) {
  HttpHeaderCollector c;
  // The two lines counted as malformed are the one without a colon and the one with a space inside
  // its name. The folded line is not among them: its leading tab and blank collapse to one space,
  // giving "a b".
  for (const char* line : {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                           "x-Mixed-CASE:  value \r\n", "X-Folded: a\r\n", "\t b\r\n", "no colon here\r\n",
                           "bad name: x\r\n", "\r\n"}) {
    c.addLine(line);
  }
  EXPECT_EQ(c.status(), 200);
  EXPECT_TRUE(c.complete());
  EXPECT_FALSE(c.field("Location").has_value());
  EXPECT_EQ(c.field("X-MIXED-case").value_or(""), "value");
  EXPECT_EQ(c.field("x-folded").value_or(""), "a b");
  EXPECT_EQ(c.malformedLines(), 2u);
  EXPECT_EQ(c.fields().size(), 2u);
}

TEST(HttpHeaderCollectorTest, BoundsTheNumberOfFields) {
  HttpHeaderCollector c;
  c.addLine("HTTP/1.1 200 OK\r\n");
  // Repeated names are stored as separate entries, so 210 equal lines fill the 200 places and the
  // last 10 are counted as malformed.
  for (size_t i = 0; i < HttpHeaderCollector::kMaxFields + 10; ++i) c.addLine("A: b\r\n");
  EXPECT_EQ(c.fields().size(), HttpHeaderCollector::kMaxFields);
  EXPECT_EQ(c.malformedLines(), 10u);
}

// A collector that keeps no fields reads each block as one that does (same
// status, end, counts) and keeps the fields of a challenge's block alone.
TEST(HttpHeaderCollectorTest, WithoutFieldsKeepsOnlyAChallengesAndCountsAlike) {
  struct Case {
    const char* status;
    bool keeps;
  };
  for (const Case& c : {Case{"HTTP/1.1 200 OK\r\n", false}, Case{"HTTP/1.1 302 Found\r\n", false},
                        Case{"HTTP/1.1 401 Unauthorized\r\n", true}, Case{"HTTP/1.1 407 Proxy\r\n", true}}) {
    SCOPED_TRACE(c.status);
    HttpHeaderCollector all, some;
    some.setKeepsFields(false);
    // The interim 100 block comes first, so whether to keep fields has to be decided again at the
    // second status line.
    for (const char* line : {"HTTP/1.1 100 Continue\r\n", "\r\n", c.status, "WWW-Authenticate: Basic realm=x\r\n",
                             "\t folded\r\n", "no colon\r\n", "X-Long-Field-Name: a value well past the short form\r\n",
                             "\r\n"}) {
      all.addLine(line);
      some.addLine(line);
    }
    EXPECT_EQ(some.status(), all.status());
    EXPECT_EQ(some.complete(), all.complete());
    EXPECT_EQ(some.malformedLines(), all.malformedLines());
    // Two fields are well formed here, so the sizes are 2 for 401 and 407 and 0 for 200 and 302.
    ASSERT_EQ(some.fields().size(), c.keeps ? all.fields().size() : 0u);
    if (c.keeps) {
      EXPECT_EQ(some.field("www-authenticate").value_or(""), "Basic realm=x folded");
    }
  }
  // A continuation before any field is refused either way.
  HttpHeaderCollector some;
  some.setKeepsFields(false);
  some.addLine("HTTP/1.1 200 OK\r\n");
  some.addLine(" lone\r\n");
  // The list of kept fields is empty here with or without an earlier field, so it cannot tell a
  // lone continuation from a valid one.
  EXPECT_EQ(some.malformedLines(), 1u);
}

// Every coding a block's Content-Encoding fields list counts, kept or not;
// "identity" changes nothing, and a new block starts the count again.
TEST(HttpHeaderCollector, CountsTheContentCodingsOfTheLastBlock) {
  struct Case {
    std::vector<const char*> fields;
    size_t codings;
  };
  for (const Case& c : {Case{{}, 0}, Case{{"Content-Encoding: gzip\r\n"}, 1},
                        Case{{"content-encoding:  deflate \r\n"}, 1}, Case{{"Content-Encoding: identity\r\n"}, 0},
                        Case{{"Content-Encoding: gzip, gzip\r\n"}, 2},
                        Case{{"Content-Encoding: gzip\r\n", "CONTENT-ENCODING: deflate\r\n"}, 2},
                        Case{{"Content-Encoding: identity, gzip,, \r\n"}, 1},
                        Case{{"Content-Encodings: gzip\r\n", "X-Content-Encoding: gzip\r\n"}, 0}}) {
    for (bool keeps : {true, false}) {
      HttpHeaderCollector collector;
      collector.setKeepsFields(keeps);
      collector.addLine("HTTP/1.1 302 Found\r\n");
      // Leaves a count of 2 behind, so a missing reset would turn the single gzip case into 3.
      collector.addLine("Content-Encoding: gzip, deflate\r\n");
      collector.addLine("\r\n");
      collector.addLine("HTTP/1.1 200 OK\r\n");
      for (const char* line : c.fields) collector.addLine(line);
      collector.addLine("\r\n");
      EXPECT_EQ(collector.contentCodings(), c.codings) << (c.fields.empty() ? "" : c.fields[0]) << " keeps " << keeps;
    }
  }
}

}  // namespace
}  // namespace plat
