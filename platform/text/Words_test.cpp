/*
 * Runs a table of lines through the splitter, covering empty and all-blank lines, mixed separators
 * and a newline, which stays inside its word.
 */
#include "platform/text/Words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WordsTest, RunsBetweenSpacesTabsAndCarriageReturns) {
  const struct {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t\r", {}},
      {"one", {"one"}},
      {"nameserver\t10.0.0.1 \r", {"nameserver", "10.0.0.1"}},
      {"  source  file /a/b 2 ", {"source", "file", "/a/b", "2"}},
      {"a\nb", {"a\nb"}},  // a line's own breaks are the caller's
  };
  for (const auto& c : cases) {
    // The views point into c.line, which the table keeps alive past the comparison.
    const auto got = plat::text::words(c.line);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.words) << c.line;
  }
}

}  // namespace
