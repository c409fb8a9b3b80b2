/*
 * Pins the exact text the query builder produces, both for values full of separators and for
 * addresses with or without a query or fragment.
 */
#include "platform/store/StoreQuery.h"

#include <gtest/gtest.h>

namespace {

TEST(StoreQueryTest, ValuesCannotAddPairsOfTheirOwn) {
  EXPECT_EQ(plat::StoreQuery::encode({{"podcastName", "A&b=c+d#e?f%g"}, {"v", "3"}}),
            "podcastName=A%26b%3Dc%2Bd%23e%3Ff%25g&v=3");
  // Non-ASCII text goes as its UTF-8 bytes.
  EXPECT_EQ(plat::StoreQuery::encode({{"n", "Caf\xC3\xA9 \xE2\x98\x95"}}), "n=Caf%C3%A9%20%E2%98%95");
  // A whole address used as a value loses its ":" and "/" to escapes too.
  EXPECT_EQ(plat::StoreQuery::encode({{"u", "http://h/p.xml"}}), "u=http%3A%2F%2Fh%2Fp.xml");
  EXPECT_EQ(plat::StoreQuery::encode({}), "");
}

TEST(StoreQueryTest, AppendsToTheQueryBeforeTheFragment) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://s/x", "https://s/x?id=1%2C2"},
      {"https://s/x?a=1", "https://s/x?a=1&id=1%2C2"},
      {"https://s/x?", "https://s/x?id=1%2C2"},
      {"https://s/x?a=1&", "https://s/x?a=1&id=1%2C2"},
      {"https://s/x#top", "https://s/x?id=1%2C2#top"},
  };
  // The comma becomes %2C in each case, so only the joining character and the fragment's place
  // differ.
  for (const Case& c : cases) EXPECT_EQ(plat::StoreQuery::appending(c.url, {{"id", "1,2"}}), c.expected) << c.url;
}

}  // namespace
