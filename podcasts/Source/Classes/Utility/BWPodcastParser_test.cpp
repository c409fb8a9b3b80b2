// GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+
// ("literal" + std::to_string(i) inlined down to char_traits' memcpy): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

namespace {

// The host comes from the parser itself, so the tests declare the very namespace its rules look
// for; the path is the all-lower-case spelling.
std::string ext() { return "http://" + RWPodcastParser::namespaceHost() + "/dtds/podcast-1.0.dtd"; }

// An RSS document around channel content, with the extension as "p" and the
// content module as "c".
std::string rss(const std::string& channel) {
  // Both prefixes are bound on the root, so a fragment can use p: and c: without declaring them.
  // Any other prefix, such as x:, stays undeclared unless the fragment binds it.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" xmlns:p=\"" + ext() +
         "\" xmlns:c=\"http://purl.org/rss/1.0/modules/content/\"><channel>" + channel + "</channel></rss>";
}
// The title comes first and is never blank, because an item with a blank title is dropped and the
// body under test would vanish with it.
std::string item(const std::string& body) { return "<item><title>T</title>" + body + "</item>"; }

// Pass keep to ask the parser for its error afterwards; without it the parser, and any error it
// holds, is gone when the call returns.
RWPodcastFeed parse(const std::string& doc, BWPodcastParser* keep = nullptr) {
  BWPodcastParser local;
  BWPodcastParser& p = keep ? *keep : local;
  return p.parseWithData(doc);
}

// A wrong item count is recorded as a failure and the test goes on, so an empty feed must yield a
// default item here: reading items[0] would run past the end of the vector.
RWPodcastFeedItem oneItem(const std::string& body) {
  RWPodcastFeed feed = parse(rss(item(body)));
  EXPECT_EQ(feed.items.size(), 1u) << body;
  return feed.items.empty() ? RWPodcastFeedItem() : feed.items[0];
}

// Dates are seconds since 2001-01-01 00:00 UTC, which is 978307200 in Unix time. This one is
// 76910400: 890 days and 4 hours.
constexpr double kJun10_2003_0400Z = 1055217600.0 - 978307200.0;

TEST(BWPodcastParser, ChannelFields) {
  // Several elements here compete for one field: p:title and the image's own title must not
  // replace the channel's title, and the plain image and p:image fill two different fields.
  RWPodcastFeed feed = parse(rss(
      "<title> Show </title><p:title>Other</p:title><p:author>A</p:author><p:provider>P</p:provider>"
      "<p:new-feed-url> http://h/new </p:new-feed-url><p:explicit>Yes</p:explicit>"
      "<image><url> http://h/g.png </url><title>Image title</title></image><p:image href=\" http://h/i.png \"/>"
      "<p:category text=\"A\"><p:category text=\"B\"/></p:category><p:category text=\"C\"/>"));
  // Blanks around the text are trimmed, as they are for the URLs below, including the one that
  // comes from an attribute.
  EXPECT_EQ(feed.title, "Show");
  EXPECT_EQ(feed.author, "A");
  EXPECT_EQ(feed.provider, "P");
  EXPECT_EQ(feed.updatedFeedURL, "http://h/new");
  EXPECT_TRUE(feed.isExplicit);
  EXPECT_EQ(feed.globalImageURL, "http://h/g.png");
  EXPECT_EQ(feed.imageURL, "http://h/i.png");
  // The nested category wins over its parent A, and the later top-level C does not replace it.
  EXPECT_EQ(feed.category, "B");
}

TEST(BWPodcastParser, ChannelDescriptionPrecedence) {
  // The summary wins whether it comes before or after the description, so the result cannot simply
  // be the last element read.
  EXPECT_EQ(parse(rss("<description>d</description><p:summary>s</p:summary>")).feedDescription, "s");
  EXPECT_EQ(parse(rss("<p:summary>s</p:summary><description>d</description>")).feedDescription, "s");
  // A blank description does not count as a value, so the next one is still taken.
  EXPECT_EQ(parse(rss("<description>  </description><description>d</description>")).feedDescription, "d");
  // Text after a nested child's end is not collected.
  EXPECT_EQ(parse(rss("<description>a <b>b</b> c</description>")).feedDescription, "a b");
}

TEST(BWPodcastParser, ItemDescriptionTakesEncodedOverSummaryOverDescriptionInAnyOrder) {
  const char* d = "<description>d</description>";
  const char* e = "<c:encoded><![CDATA[<p>e</p>]]></c:encoded>";
  const char* s = "<p:summary>s</p:summary>";
  // All six orders of the three elements, so that neither the first nor the last one read can win
  // by its place alone.
  std::vector<std::vector<const char*>> orders = {{d, e, s}, {d, s, e}, {e, d, s}, {e, s, d}, {s, d, e}, {s, e, d}};
  for (const auto& o : orders) {
    auto it = oneItem(std::string(o[0]) + o[1] + o[2]);
    EXPECT_EQ(it.itemDescription, "<p>e</p>");
    // The winner is recorded by its name without the prefix: c:encoded gives "encoded".
    EXPECT_EQ(it.itemDescriptionSourceElement, "encoded");
  }
  auto ds = oneItem(std::string(d) + s);
  EXPECT_EQ(ds.itemDescription, "s");
  EXPECT_EQ(ds.itemDescriptionSourceElement, "summary");
  // Character references are resolved once, so escaped markup arrives as markup text, the same as
  // it would from a CDATA section.
  EXPECT_EQ(oneItem("<description>&lt;b&gt;x&lt;/b&gt;</description>").itemDescription, "<b>x</b>");
}

TEST(BWPodcastParser, ItemValues) {
  struct Case {
    std::string body;
    // In seconds: 1:02:03 is 3600 + 120 + 3 = 3723, 2:30 is 150 and a bare 75 is 75. A fraction is
    // cut off, not rounded, and four parts give 0.
    double duration;
    // 32767 is kept while 40000 gives 0, so a number out of range is discarded rather than cut
    // down to the limit.
    uint32_t track;
    // "Yes" sets the flag even with blanks around it; "true" and "clean" both leave it false.
    bool isExplicit;
  } cases[] = {
      {"<p:duration>1:02:03</p:duration>", 3723, 0, false},
      {"<p:duration>75</p:duration>", 75, 0, false},
      {"<p:duration>2:30</p:duration>", 150, 0, false},
      {"<p:duration>1:02:03.9</p:duration>", 3723, 0, false},
      {"<p:duration>1:00:00:00</p:duration>", 0, 0, false},
      {"<p:order>7</p:order><p:explicit> Yes </p:explicit>", 0, 7, true},
      {"<p:order>0</p:order><p:explicit>true</p:explicit>", 0, 0, false},
      {"<p:order>40000</p:order><p:explicit>clean</p:explicit>", 0, 0, false},
      {"<p:order>32767</p:order>", 0, 32767, false},
      // Past 64 bits a number is the largest there is, never one it wraps onto.
      {"<p:order>18446744073709551620</p:order>", 0, 0, false},
  };
  for (const auto& c : cases) {
    auto it = oneItem(c.body);
    EXPECT_EQ(it.duration, c.duration) << c.body;
    EXPECT_EQ(it.trackNum, c.track) << c.body;
    EXPECT_EQ(it.isExplicit, c.isExplicit) << c.body;
  }
  auto it = oneItem("<guid> g </guid><p:author>Au</p:author><p:category text=\"X\"/><pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate>");
  EXPECT_EQ(it.guid, "g");
  EXPECT_EQ(it.author, "Au");
  EXPECT_EQ(it.category, "X");
  // Both sides are whole numbers that a double holds exactly, so they can be compared without a
  // tolerance.
  EXPECT_EQ(it.pubDate, kJun10_2003_0400Z);
  // A date that can't be read leaves the field empty. A 0 would be wrong, since it is a real date,
  // the start of 2001.
  EXPECT_FALSE(oneItem("<pubDate>yesterday</pubDate>").pubDate);
  EXPECT_FALSE(oneItem("<pubDate></pubDate>").pubDate);
}

// Each row gives one enclosure's attributes and what the item must hold afterwards. Escapes in the
// path use ISO 8859-1 bytes: the two UTF-8 bytes C3 A9 are the one character U+00E9, so they come
// out as %E9 and not as %C3%A9.
TEST(BWPodcastParser, EnclosureRule) {
  struct Case {
    std::string attributes;
    // The address is split at its "?": url is the part before it, parameters the part after, and
    // guid the two together. A "?" with nothing behind it gives empty parameters, not absent ones,
    // so the guid keeps the mark. The uti can come from the MIME type too, as a.x with video/mp4
    // is a movie.
    std::optional<std::string> url, parameters, guid, uti, mime;
    // A missing or negative length gives 0. 18446744073709551620 is 2^64 + 4 and gives the largest
    // signed 64-bit value, 9223372036854775807, where wrapping round would have given 4.
    uint64_t size;
  } cases[] = {
      {"url=\"http://h/a.mp3?x=1\" length=\"12\" type=\"audio/mpeg\"", "http://h/a.mp3", "x=1", "http://h/a.mp3?x=1",
       "public.audio", "audio/mpeg", 12},
      {"url=\"http://h/a.mp3?\"", "http://h/a.mp3", "", "http://h/a.mp3?", "public.audio", std::nullopt, 0},
      {"url=\" http://h/b%20c.M4V \" length=\"-5\"", "http://h/b%20c.M4V", std::nullopt, "http://h/b%20c.M4V",
       "public.movie", std::nullopt, 0},
      {"url=\"http://h/caf\xC3\xA9.x\" type=\"video/mp4\"", "http://h/caf%E9.x", std::nullopt, "http://h/caf%E9.x",
       "public.movie", "video/mp4", 0},
      {"url=\"http://h/\xE6\x97\xA5.mp3\"", "http://h/\xE6\x97\xA5.mp3", std::nullopt, "http://h/\xE6\x97\xA5.mp3",
       "public.audio", std::nullopt, 0},  // outside ISO 8859-1: used unchanged
      // An escaped "#", "?" or "/" is part of a name and stays escaped; an
      // escaped letter need not.
      {"url=\"http://h/No%231%3F%20%2F%41.mp3\"", "http://h/No%231%3F%20%2FA.mp3", std::nullopt,
       "http://h/No%231%3F%20%2FA.mp3", "public.audio", std::nullopt, 0},
      // The type by the last segment's extension only, the fragment aside.
      {"url=\"http://h/d.mp3/file\"", "http://h/d.mp3/file", std::nullopt, "http://h/d.mp3/file", std::nullopt,
       std::nullopt, 0},
      {"url=\"http://h/.mp3\"", "http://h/.mp3", std::nullopt, "http://h/.mp3", std::nullopt, std::nullopt, 0},
      {"url=\"http://h/a.b.PDF#c.mp3\"", "http://h/a.b.PDF#c.mp3", std::nullopt, "http://h/a.b.PDF#c.mp3",
       "com.adobe.pdf", std::nullopt, 0},
      {"url=\"http://u:p@h:80/a.m4a\"", "http://u:p@h:80/a.m4a", std::nullopt, "http://u:p@h:80/a.m4a",
       "public.audio", std::nullopt, 0},
      // An IPv6 host keeps its brackets; in the path they are escaped.
      {"url=\"http://[::1]:8080/a[1].mp3?k\"", "http://[::1]:8080/a%5B1%5D.mp3", "k",
       "http://[::1]:8080/a%5B1%5D.mp3?k", "public.audio", std::nullopt, 0},
      {"url=\"http://[::1]/b%20c.mp3\"", "http://[::1]/b%20c.mp3", std::nullopt, "http://[::1]/b%20c.mp3",
       "public.audio", std::nullopt, 0},
      // A host is no part of the re-encoding: escaped, its letters would name
      // another host. The rest is encoded as ever, whatever the host holds.
      {"url=\"http://b\xC3\xBC" "cher.example/caf\xC3\xA9 1.mp3\"", "http://b\xC3\xBC" "cher.example/caf%E9%201.mp3",
       std::nullopt, "http://b\xC3\xBC" "cher.example/caf%E9%201.mp3", "public.audio", std::nullopt, 0},
      {"url=\"http://\xE4\xBE\x8B.jp:81/a b.mp3\"", "http://\xE4\xBE\x8B.jp:81/a%20b.mp3", std::nullopt,
       "http://\xE4\xBE\x8B.jp:81/a%20b.mp3", "public.audio", std::nullopt, 0},
      {"url=\"http://u\xC3\xA9:p w@b\xC3\xBC" "cher.example/a.mp3\"", "http://u%E9:p%20w@b\xC3\xBC" "cher.example/a.mp3",
       std::nullopt, "http://u%E9:p%20w@b\xC3\xBC" "cher.example/a.mp3", "public.audio", std::nullopt, 0},
      {"url=\"http://b%C3%BC" "cher.example/a b.mp3\"", "http://b%C3%BC" "cher.example/a%20b.mp3", std::nullopt,
       "http://b%C3%BC" "cher.example/a%20b.mp3", "public.audio", std::nullopt, 0},
      {"url=\"http://[fe80::1%25eth0]/a b.mp3\"", "http://[fe80::1%25eth0]/a%20b.mp3", std::nullopt,
       "http://[fe80::1%25eth0]/a%20b.mp3", "public.audio", std::nullopt, 0},
      {"url=\"http:/// a.mp3\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
      {"url=\"http://u@:80/a.mp3\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
      {"url=\"a.mp3\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
      {"type=\"audio/mpeg\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
      {"url=\"http://h/a.mp3\" length=\"18446744073709551620\"", "http://h/a.mp3", std::nullopt, "http://h/a.mp3",
       "public.audio", std::nullopt, 9223372036854775807u},
  };
  for (const auto& c : cases) {
    // The item has no guid element, so the guid checked below is the one derived from the
    // enclosure.
    auto it = oneItem("<enclosure " + c.attributes + "/>");
    // An address without a host, be it relative or with only a user or port, sets nothing at all.
    // The same goes for an enclosure with a type but no url: even mimeType stays empty.
    EXPECT_EQ(it.enclosureURL, c.url) << c.attributes;
    EXPECT_EQ(it.enclosureParameterString, c.parameters) << c.attributes;
    EXPECT_EQ(it.guid, c.guid) << c.attributes;
    EXPECT_EQ(it.uti, c.uti) << c.attributes;
    EXPECT_EQ(it.mimeType, c.mime) << c.attributes;
    EXPECT_EQ(it.byteSize, c.size) << c.attributes;
  }
  // The last usable enclosure wins. "x" has no host, so it is passed over and leaves the second
  // one in place.
  auto last = oneItem("<enclosure url=\"http://h/1.mp3\"/><enclosure url=\"http://h/2.mp3\"/><enclosure url=\"x\"/>");
  EXPECT_EQ(last.enclosureURL, "http://h/2.mp3");
}

// Trimming takes the white space and line breaks of all Unicode off both ends, not only ASCII's; letters beyond
// ASCII at an end stay.
TEST(BWPodcastParser, TextsAreTrimmedOfUnicodeSpaceAtBothEnds) {
  struct Case {
    // The literals are broken after an escape because a hex escape takes in every hex digit that
    // follows: F, e, e and d are all such digits, so "\xA0Feed" in one piece would be read as a
    // single oversized character.
    const char* title;
    const char* trimmed;
  } cases[] = {
      {"\xC2\xA0" "Feed" "\xE3\x80\x80", "Feed"},  // no-break space, ideographic space
      {" \xE2\x80\xA8" "Feed \xE2\x80\x83\n", "Feed"},  // line separator, em space
      {"\xC3\xA9t\xC3\xA9\xC2\xA0", "\xC3\xA9t\xC3\xA9"},    // letters beyond ASCII at the ends stay
  };
  for (const auto& c : cases) {
    // The same title goes on the channel and on its item, so one row checks the trimming of both.
    const std::string title = std::string("<title>") + c.title + "</title>";
    RWPodcastFeed feed = parse(rss(title + "<item>" + title + "</item>"));
    EXPECT_EQ(feed.title, c.trimmed) << c.title;
    ASSERT_EQ(feed.items.size(), 1u) << c.title;
    EXPECT_EQ(feed.items[0].title, c.trimmed) << c.title;
  }
}

TEST(BWPodcastParser, BlankTitledItemsAreDroppedAndUndeclaredPrefixesIgnored) {
  // The first item has a guid but no title, the second a title of blanks only; both go. In the
  // third, the undeclared x:title must neither replace the title nor stop the reading.
  RWPodcastFeed feed = parse(rss("<item><guid>1</guid></item><item><title>  </title></item>"
                                 "<item><title>kept</title><x:title>undeclared</x:title></item>"));
  ASSERT_EQ(feed.items.size(), 1u);
  EXPECT_EQ(feed.items[0].title, "kept");
}

// An element's namespace as the rules read it: blank counts as plain,
// Atom's namespace only in an Atom document, and a URI that reads like a
// rule's element name is just another namespace.
TEST(BWPodcastParser, NamespacesAsTheRulesReadThem) {
  struct Case {
    // The declaration goes on the root, while element is the text of the start tag and may carry
    // an xmlns of its own.
    std::string declaration, element;
    // "N" where the element counts as the channel's title, empty where its namespace puts it
    // outside the rules.
    std::optional<std::string> title;
  } cases[] = {
      {"xmlns:b=\" \t\"", "b:title", "N"},
      {"", "title xmlns=\"\"", "N"},
      {"xmlns:a=\"http://www.w3.org/2005/Atom\"", "a:title", std::nullopt},
      {"xmlns:t=\"title\"", "t:title", std::nullopt},
      {"xmlns:t=\"item\"", "t:title", std::nullopt},
      {"", "title xmlns=\"urn:x\"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The end tag takes the name alone: 'title xmlns=""' closes as "title". For "b:title" find
    // returns npos, and substr then gives the whole string.
    const std::string close = c.element.substr(0, c.element.find(' '));
    const std::string doc = "<rss " + c.declaration + "><channel><" + c.element + ">N</" + close + ">" +
                            item("") + "</channel></rss>";
    RWPodcastFeed feed = parse(doc);
    EXPECT_EQ(feed.title, c.title) << doc;
    // Even where the title is ignored, the item after it is read, so an element in a foreign
    // namespace doesn't upset what follows.
    EXPECT_EQ(feed.items.size(), 1u) << doc;
  }
}

// A parser given a second document reads it as a new parser would.
TEST(BWPodcastParser, ASecondDocumentStartsFresh) {
  // The Atom document breaks off inside the author's name, leaving the parser with open elements,
  // a half-read entry and half-collected text: all the state that could leak into the next
  // document.
  const std::string atomDoc =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><entry><title>E</title><author><name>N";
  const std::string rssDoc = rss("<title>R</title>" + item("<guid>g</guid><p:duration>2:00</p:duration>"));
  BWPodcastParser reused;
  (void)reused.parseWithData(atomDoc);
  // If the first document had ended cleanly, the comparison below would say nothing about
  // leftovers, so the test stops here in that case.
  ASSERT_TRUE(reused.parseError().has_value());
  BWPodcastParser fresh;
  // Whole feeds are compared, so a leftover in any field that the feeds' equality covers shows up.
  EXPECT_EQ(reused.parseWithData(rssDoc), fresh.parseWithData(rssDoc));
  EXPECT_FALSE(reused.parseError().has_value());
  // The type reported is that of the RSS document just read, whatever the Atom document before it
  // set.
  EXPECT_EQ(reused.feedType(), 0);
}

// Many names in one document (more than the reader remembers):
// the rules' names still count wherever they fall among them, and the
// unknown ones change nothing.
TEST(BWPodcastParser, RuleNamesAmongManyOtherNames) {
  std::string noise;
  for (int i = 0; i < 400; ++i) {
    // The names are all different, as each ends in its own number, and the run of x varies their
    // length from 3 characters ("nx0") to 11.
    const std::string n = "n" + std::string(static_cast<size_t>(i % 7 + 1), 'x') + std::to_string(i);
    noise += "<" + n + " a=\"1\">z</" + n + ">";
  }
  std::string items;
  for (int i = 0; i < 3; ++i)
    items += "<item>" + noise + "<title>T" + std::to_string(i) + "</title>" + noise + "<guid>g" + std::to_string(i) +
             "</guid><p:duration>1:00</p:duration>" + noise + "</item>";
  // The 400 names come before the feed's title and three times within each item, so the rules'
  // names are met both after the names have piled up and between repeats of them.
  RWPodcastFeed feed = parse(rss(noise + "<title>Feed</title>" + items));
  EXPECT_EQ(feed.title, "Feed");
  ASSERT_EQ(feed.items.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(feed.items[static_cast<size_t>(i)].title, "T" + std::to_string(i));
    EXPECT_EQ(feed.items[static_cast<size_t>(i)].guid, "g" + std::to_string(i));
    EXPECT_EQ(feed.items[static_cast<size_t>(i)].duration, 60);
  }
}

TEST(BWPodcastParser, FatalErrorsKeepWhatWasRead) {
  std::string many;
  size_t manyItems = 0;
  // Adds items until the text is longer than one chunk of the reader, so that in the last case
  // below the bad byte can't lie in the first chunk. The count is needed to know how many items
  // must survive.
  for (; many.size() <= plat::xml::SaxReader::kChunkBytes; ++manyItems) many += item("");
  struct Case {
    std::string doc;
    // Includes the item that was open when the error struck. The cut of 23 characters takes off
    // "</item>" (7), "</channel>" (10) and "</rss>" (6), so that document ends inside its item.
    size_t items;
    // Empty where the error struck inside the title: its end was never reached, so its text isn't
    // stored. The item is kept all the same, though a finished item without a title would be
    // dropped.
    std::optional<std::string> lastTitle;
  } cases[] = {
      {rss(item("<guid>1</guid>") + "<item><title>two&nbsp;</title></item>"), 2, std::nullopt},
      {rss(item("")) + "<junk/>", 1, "T"},
      {rss(item("")).substr(0, rss(item("")).size() - 23), 1, "T"},  // the unfinished item kept
      {rss(item("") + "<item><title>caf\xE9</title></item>"), 2, std::nullopt},
      // A byte the declared encoding lacks, in a document libxml2 reads in
      // several pieces: the items after it are not silently missing.
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel>" + many + "<item><title>\x81</title></item>" +
           many + "</channel></rss>",
       manyItems + 1, std::nullopt},
  };
  for (const auto& c : cases) {
    BWPodcastParser p;
    RWPodcastFeed feed = p.parseWithData(c.doc);
    EXPECT_TRUE(p.parseError().has_value()) << c.doc;
    // This has to stop the test on a mismatch, because back() on an empty list is undefined.
    ASSERT_EQ(feed.items.size(), c.items) << c.doc;
    EXPECT_EQ(feed.items.back().title, c.lastTitle) << c.doc;
  }
  BWPodcastParser p;
  // A well-formed document with another root gives an empty feed but no error, so a caller can't
  // tell from parseError() alone that it was no feed.
  EXPECT_TRUE(p.parseWithData("<html><body><item><title>x</title></item></body></html>").items.empty());
  EXPECT_FALSE(p.parseError());
}

// Many items, so their dates, durations, enclosures and post-processing are
// settled in several batches: each value must land on its own item, in
// document order, with the dropped items gone, whole or cut inside an item.
TEST(BWPodcastParser, ManyItemsKeepTheirOwnValuesInOrder) {
  std::string body;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    // Every third title is blank, so 34 of the 100 items are dropped and places in the feed no
    // longer match i. Minutes and seconds follow i: item 70 has the date 04:10:00 and the duration
    // 1:10. Every fifth item has a second, unusable enclosure that must not replace the first.
    body += "<item><title>" + std::string(i % 3 == 0 ? " " : "T" + n) + "</title><pubDate>Tue, 10 Jun 2003 04:" +
            (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":00 GMT</pubDate><p:duration>1:" +
            std::to_string(i % 60) + "</p:duration><enclosure url=\"http://h/" + n + ".mp3?k=" + n + "\"/>" +
            (i % 5 == 0 ? "<enclosure url=\"a.mp3\"/>" : "") + "</item>";
  }
  const std::string whole = rss(body);
  // Ends just before the "</item>" of item 70. As 70 is no multiple of 3, that item has a title
  // and is expected in the result.
  const std::string cut = whole.substr(0, whole.find("</item>", whole.find("<title>T70</title>")));
  for (const std::string* doc : {&whole, &cut}) {
    BWPodcastParser parser;
    RWPodcastFeed feed = parse(*doc, &parser);
    EXPECT_EQ(parser.parseError().has_value(), doc == &cut);
    const int last = doc == &cut ? 70 : 99;
    // The place in the feed, which moves on only for items that are kept.
    size_t at = 0;
    for (int i = 0; i <= last; ++i) {
      if (i % 3 == 0) continue;
      ASSERT_LT(at, feed.items.size()) << i;
      const RWPodcastFeedItem& it = feed.items[at++];
      const std::string n = std::to_string(i);
      EXPECT_EQ(it.title, "T" + n);
      // Item 70 lies 70 % 60 = 10 minutes after the hour, so its date is the base plus 600
      // seconds.
      EXPECT_EQ(it.pubDate, kJun10_2003_0400Z + 60 * (i % 60)) << i;
      // The duration is one minute plus i % 60 seconds, 70 for item 70; the seconds are written
      // without a leading zero, so "1:5" must read as 65.
      EXPECT_EQ(it.duration, 60 + i % 60) << i;
      EXPECT_EQ(it.enclosureURL, "http://h/" + n + ".mp3") << i;
      EXPECT_EQ(it.enclosureParameterString, "k=" + n) << i;
      // The unfinished last item is not post-processed: no guid derived.
      EXPECT_EQ(it.guid, i == last && doc == &cut ? std::nullopt : std::optional<std::string>("http://h/" + n + ".mp3?k=" + n)) << i;
    }
    // No items may be left over, which the loop by itself would not notice.
    EXPECT_EQ(at, feed.items.size());
  }
}

// Long texts in one piece and in many (references split them), trimmed,
// next to short ones and to long ones no rule keeps; an indented CDATA
// section (blanks before it in the same element) after them.
TEST(BWPodcastParser, LongAndShortTextsInARow) {
  const std::string longA(300, 'a'), longB(5000, 'b');
  std::string pieces;
  // Each reference breaks the text, so the parser has to join hundreds of short pieces into one
  // value.
  for (int i = 0; i < 200; ++i) pieces += "x&amp;";
  std::string body;
  body += item("<description><![CDATA[ " + longA + "\n]]></description>");
  // The first description is kept, so the long second one is text that is read and thrown away
  // before the next item.
  body += item("<description>" + pieces + "</description><description>" + longB + "</description>");
  body += item("<description>short</description>");
  body += item("<description>  " + longB + "  </description>");
  body += item("<description><![CDATA[" + longA + "]]>" + pieces + "</description>");
  // The blanks around the section belong to the same element and must be trimmed from the joined
  // text.
  body += item("<description>\n      <![CDATA[" + longA + "]]>\n    </description>");
  std::string expandedPieces;
  for (int i = 0; i < 200; ++i) expandedPieces += "x&";
  // One entry for each of the six items above, in the same order.
  const std::string want[] = {longA, expandedPieces, "short", longB, longA + expandedPieces, longA};
  constexpr size_t kRows = std::size(want);
  for (int round = 0; round < 2; ++round) {
    // The body is doubled so that its first item also follows its last one, and i % kRows maps
    // both halves onto the same six texts.
    RWPodcastFeed feed = parse(rss(body + body));
    ASSERT_EQ(feed.items.size(), 2 * kRows);
    for (size_t i = 0; i < feed.items.size(); ++i) EXPECT_EQ(feed.items[i].itemDescription, want[i % kRows]) << i;
  }
}

// Parsers whose documents overlap on one thread (a streamed one and whole
// ones) each read their own names.
TEST(BWPodcastParser, ParsersInterleavedOnOneThread) {
  std::string body;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    // Each item brings an unknown name of its own, so the streamed document is still meeting new
    // names after the other documents have been read.
    body += "<item><x" + n + ">1</x" + n + "><title>T" + n + "</title><guid>g" + n + "</guid></item>";
  }
  const std::string rssDoc = rss(body);
  const std::string atomDoc =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><entry><title>E</title><id>i</id>"
      "<link rel=\"enclosure\" href=\"http://h/e.mp3\" length=\"5\"/></entry></feed>";
  // Read before anything overlaps, these are the results that all the parses below must match.
  const RWPodcastFeed rssAlone = parse(rssDoc), atomAlone = parse(atomDoc);
  // Without these counts, two feeds that are equally empty would pass every comparison.
  ASSERT_EQ(rssAlone.items.size(), 40u);
  ASSERT_EQ(atomAlone.items.size(), 1u);
  // Two cuts at places picked by size alone, so a chunk may end anywhere, even within a tag.
  for (size_t cut : {rssDoc.size() / 3, rssDoc.size() / 2}) {
    BWPodcastParser streamed;
    streamed.beginStreamParse();
    streamed.pushStreamData(std::string_view(rssDoc).substr(0, cut));
    // Whole documents are parsed while the stream is still open on the same thread, first of the
    // other type, then of the same one.
    EXPECT_EQ(parse(atomDoc), atomAlone);
    EXPECT_EQ(parse(rssDoc), rssAlone);
    streamed.pushStreamData(std::string_view(rssDoc).substr(cut));
    EXPECT_EQ(streamed.finishStreamParse(), rssAlone);
    EXPECT_EQ(parse(atomDoc), atomAlone);
  }
}

// A stream's chunks may each come on another thread (a download's queue),
// while those threads parse other documents.
TEST(BWPodcastParser, StreamChunksFromSeveralThreads) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "<item><title>T" + std::to_string(i) + "</title><p:author>a</p:author></item>";
  const std::string rssDoc = rss(body);
  const std::string atomDoc =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>E</title><id>i</id></entry></feed>";
  const RWPodcastFeed rssAlone = parse(rssDoc), atomAlone = parse(atomDoc);
  BWPodcastParser streamed;
  streamed.beginStreamParse();
  // Five steps of size / 5 + 1 are always longer than the document, so at most five chunks cover
  // it; substr shortens the last one.
  const size_t step = rssDoc.size() / 5 + 1;
  for (size_t at = 0; at < rssDoc.size(); at += step) {
    // Each thread is joined before the next one starts. The chunks thus arrive in order and never
    // at the same time, and the captured references, at among them, don't change while the thread
    // runs.
    std::thread([&] {
      EXPECT_EQ(parse(atomDoc), atomAlone);
      streamed.pushStreamData(std::string_view(rssDoc).substr(at, step));
      EXPECT_EQ(parse(atomDoc), atomAlone);
    }).join();
  }
  // The stream is finished on the test's own thread, which pushed none of the chunks.
  EXPECT_EQ(streamed.finishStreamParse(), rssAlone);
}

// Texts come out in UTF-8 whatever the document's encoding: the Latin-1 byte E9 becomes C3 A9. The
// bytes C3 A9 read as Latin-1 are two characters, U+00C3 and U+00A9, and so come out as the four
// bytes C3 83 C2 A9.
TEST(BWPodcastParser, EncodingsAndByteOrderMark) {
  EXPECT_EQ(parse("\xEF\xBB\xBF" + rss("<title>caf\xC3\xA9</title>")).title, "caf\xC3\xA9");
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>caf\xE9</title></channel></rss>").title,
            "caf\xC3\xA9");
  // Declared Latin-1, written in UTF-8: read as Latin-1, as declared.
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>\xC3\xA9</title></channel></rss>").title,
            "\xC3\x83\xC2\xA9");
  // A byte-order mark outweighs a declaration that names another encoding.
  EXPECT_EQ(parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>\xC3\xA9</title></channel></rss>").title,
            "\xC3\xA9");
}

std::string atom(const std::string& body, bool defaultNamespace) {
  return std::string("<?xml version=\"1.0\"?><feed") + (defaultNamespace ? " xmlns=\"http://www.w3.org/2005/Atom\"" : "") +
         " xmlns:p=\"" + ext() + "\">" + body + "</feed>";
}

TEST(BWPodcastParser, AtomWithAndWithoutDefaultNamespace) {
  // With no default namespace the elements are in none at all, and the feed must still be read as
  // Atom with the same result.
  for (bool ns : {false, true}) {
    RWPodcastFeed feed = parse(atom(
        "<title>Feed</title><logo> http://h/l.png </logo>"
        "<entry><title>E</title><id>urn:1</id><published>2015-03-01T10:20:30+01:00</published>"
        "<author><name>N</name></author><summary>S</summary>"
        "<link rel=\"alternate\" href=\"http://h/page\"/>"
        "<link rel=\"enclosure\" href=\"http://h/e.mp3?t=.pdf\" length=\"9\"/><link rel=\"enclosure\" href=\"http://h/f.mov\"/>"
        "</entry><entry><title>F</title><link rel=\"enclosure\" href=\"http://h/f.m4a\"/></entry>",
        ns));
    ASSERT_EQ(feed.items.size(), 2u) << ns;
    // An Atom feed's title lands in feedDescription and leaves title empty; the last check of this
    // test shows that a p:summary takes its place.
    EXPECT_FALSE(feed.title);
    EXPECT_EQ(feed.feedDescription, "Feed");
    EXPECT_EQ(feed.imageURL, "http://h/l.png");
    const auto& e = feed.items[0];
    EXPECT_EQ(e.guid, "urn:1");
    EXPECT_EQ(e.author, "N");
    EXPECT_EQ(e.itemDescription, "S");
    // Unlike in RSS, the first enclosure wins, f.mov being ignored, and the address keeps its
    // query. The type still comes from the path's .mp3 and not from the .pdf at the end of the
    // query.
    EXPECT_EQ(e.enclosureURL, "http://h/e.mp3?t=.pdf");
    EXPECT_EQ(e.uti, "public.audio");
    EXPECT_EQ(e.byteSize, 9u);
    EXPECT_FALSE(e.mimeType);
    // 10:20:30 at +01:00 is 09:20:30 UTC, so this is 3600 seconds less than the same clock time in
    // UTC.
    EXPECT_EQ(e.pubDate, 1425201630.0 - 978307200.0);
    // The second entry has no id, so its guid is taken from the enclosure.
    EXPECT_EQ(feed.items[1].guid, "http://h/f.m4a");
  }
  EXPECT_EQ(parse(atom("<p:summary>Sum</p:summary><title>t</title>", true)).feedDescription, "Sum");
}

TEST(BWPodcastParser, AtomDates) {
  BWPodcastParser p;
  const double t = 1425205230.0 - 978307200.0;  // 2015-03-01T10:20:30Z
  struct Case {
    const char* text;
    // The offset may be written with or without a colon, or as Z, but has to be there in full.
    // Text after a complete date is ignored, while an impossible day such as 30 February, a
    // one-digit second or a point without digits gives no date.
    std::optional<double> want;
  } cases[] = {
      {"2015-03-01T10:20:30+00:00", t},      {"2015-03-01T11:20:30+01:00", t},
      {"2015-03-01T05:20:30-0500", t},       {"2015-03-01T10:20:30Z", t},
      {"2015-03-01T10:20:30.25Z", t + 0.25}, {"\n 2015-03-01T10:20:30+00:00 junk", t},
      {"2015-03-01T10:20:30", std::nullopt}, {"2015-02-30T10:20:30Z", std::nullopt},
      {"2015-03-01 10:20:30Z", std::nullopt}, {"", std::nullopt},
      {"2015-03-01T10:20:30.Z", std::nullopt}, {"2015-03-01T10:20:30+01", std::nullopt},
      {"2015-03-01T10:20:3Z", std::nullopt},  {"2015-03-01T10:20:30+01:3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(p.dateFromAtomDateString(c.text), c.want) << c.text;
}

TEST(BWPodcastParser, TypeTable) {
  EXPECT_EQ(RWPodcastParser::UTIByExtension("PDF"), "com.adobe.pdf");
  EXPECT_EQ(RWPodcastParser::UTIByExtension("epub"), "public.epub");
  EXPECT_EQ(RWPodcastParser::UTIByExtension("3gp"), "public.movie");
  EXPECT_EQ(RWPodcastParser::UTIByExtension("aiff"), "public.audio");
  // The extension has no type, though the MIME type audio/x-wav below has one: extensions come
  // from a fixed list.
  EXPECT_FALSE(RWPodcastParser::UTIByExtension("wav"));
  // Every extension in any case; near misses have none.
  const std::pair<const char*, const char*> byExtension[] = {
      {"mp3", "public.audio"}, {"M4A", "public.audio"}, {"m4R", "public.audio"}, {"AIFF", "public.audio"},
      {"Mov", "public.movie"}, {"m4v", "public.movie"}, {"MP4", "public.movie"}, {"mpv", "public.movie"},
      {"3GP", "public.movie"}, {"pdf", "com.adobe.pdf"}, {"EpUb", "public.epub"},
      {"mp", nullptr}, {"mp3x", nullptr}, {"aif", nullptr}, {"epu", nullptr}, {"pdfs", nullptr},
      {"mp4 ", nullptr}, {"", nullptr}, {"m\xC3\xA4", nullptr},
  };
  // A nullptr in the table stands for "no type" and must become an empty optional, since a string
  // can't be built from it.
  for (const auto& [extension, uti] : byExtension)
    EXPECT_EQ(RWPodcastParser::UTIByExtension(extension),
              uti ? std::optional<std::string>(uti) : std::nullopt) << extension;
  EXPECT_EQ(RWPodcastParser::UTIFromMIMEType("audio/x-wav"), "public.audio");
  // The part before the slash decides, in any case, so an unfamiliar subtype or trailing
  // parameters do no harm.
  EXPECT_EQ(RWPodcastParser::UTIFromMIMEType("Video/MP4; codecs=x"), "public.movie");
  EXPECT_FALSE(RWPodcastParser::UTIFromMIMEType("text/html"));
  // Mixed case is accepted here, yet the last line refuses "/dtds/Podcast-1.0.dtd": the match is
  // not simply blind to case, and neither is it to the scheme.
  EXPECT_TRUE(RWPodcastParser::isVEndoroNamespace("http://" + RWPodcastParser::namespaceHost() + "/DTDs/PodCast-1.0.dtd"));
  EXPECT_FALSE(RWPodcastParser::isVEndoroNamespace("https://" + RWPodcastParser::namespaceHost() + "/dtds/podcast-1.0.dtd"));
  EXPECT_FALSE(RWPodcastParser::isVEndoroNamespace("http://" + RWPodcastParser::namespaceHost() + "/dtds/Podcast-1.0.dtd"));
}

TEST(BWPodcastParser, LargeFeed) {
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    body += "<item><title>Episode " + std::to_string(i) + "</title><description><![CDATA[" + std::string(4000, 'x') +
            "]]></description><enclosure url=\"http://h/" + std::to_string(i) + ".mp3\" length=\"1\"/></item>";
  }
  // About 20 MB: past libxml2's 10 MB look-up limit for one piece of input.
  BWPodcastParser parser;
  RWPodcastFeed feed = parse(rss(body), &parser);
  // The message is evaluated only if the check fails, which is just when there is an error to
  // dereference.
  EXPECT_FALSE(parser.parseError()) << parser.parseError()->message();
  ASSERT_EQ(feed.items.size(), 5000u);
  // The last item's guid is derived from its enclosure, so this shows that reading and
  // post-processing both reached the end.
  EXPECT_EQ(feed.items[4999].guid, "http://h/4999.mp3");
}

}  // namespace
