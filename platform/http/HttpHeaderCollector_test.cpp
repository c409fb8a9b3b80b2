#include "platform/http/HttpHeaderCollector.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(HttpHeaderCollectorTest, KeepsTheLastResponsesFieldsAndDropsBadLines) {
  HttpHeaderCollector c;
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
  for (size_t i = 0; i < HttpHeaderCollector::kMaxFields + 10; ++i) c.addLine("A: b\r\n");
  EXPECT_EQ(c.fields().size(), HttpHeaderCollector::kMaxFields);
  EXPECT_EQ(c.malformedLines(), 10u);
}

}  // namespace
}  // namespace plat
