/*
 * Checks the stripper through short inputs and their exact plain text, then its list state and the
 * choice of the body part.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWHTMLStripper.h"

#include <gtest/gtest.h>

namespace {

TEST(RWHTMLStripper, BlockTagsBecomeLineBreaks) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>Hello <b>World</b></p><br>Bye", "HelloWorld\nBye"},
      {"a<br/>b", "ab"},
      {"a<br>b", "a\nb"},
      {"a<BR>b", "ab"},
      {"a<div>b</div>c", "a\nb\nc"},
      {"<p>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;ok</p>", "1 < 2 && 3 > 2 ok"},
      {"&amp;lt;", "&lt;"},
      {"a<p>\n\nb", "a\n\n\nb"},
      {"unclosed <tag", "unclosed"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A new stripper for each case, so no list state passes from one to the next.
    RWHTMLStripper stripper;
    EXPECT_EQ(stripper.stripHTMLString(c.html), c.text) << c.html;
  }
  RWHTMLStripper stripper;
  EXPECT_FALSE(stripper.stripHTMLString(std::nullopt).has_value());
}

TEST(RWHTMLStripper, ListsAreTracked) {
  RWHTMLStripper stripper;
  stripper.convertListItems = true;
  // Both "ol" items count, and the "ul" item doesn't, which leaves the counter at 2. The breaks at
  // the start and end of the result are trimmed off.
  EXPECT_EQ(stripper.stripHTMLString("<ol><li>a<li>b</ol>c<ul><li>d</ul>"), "a\nb\nc\nd");
  EXPECT_EQ(stripper.orderedListItemCount, 2u);
  EXPECT_TRUE(stripper.enclosingListTags().empty());
  RWHTMLStripper plain;
  // With conversion off the closing "ul" adds no break, so "a" and "b" join.
  EXPECT_EQ(plain.stripHTMLString("<ul><li>a</ul>b"), "ab");
}

TEST(RWHTMLStripper, Body) {
  RWHTMLStripper stripper;
  // An empty body yields no text, so the whole input comes back.
  EXPECT_EQ(stripper.htmlBody("<html><body></body></html>"), "<html><body></body></html>");
  EXPECT_EQ(stripper.htmlBody("<html><body>\n <p>x</p></body></html>"), "<p>x</p>");
  EXPECT_EQ(stripper.htmlBody("no body"), "no body");
  EXPECT_FALSE(stripper.htmlBody(std::nullopt).has_value());
  EXPECT_EQ(RWHTMLStripper::extractPlainTextBody("<head>t</head><body><p>Hi<br>there</p></body>"), "Hi\nthere");
}

}  // namespace
