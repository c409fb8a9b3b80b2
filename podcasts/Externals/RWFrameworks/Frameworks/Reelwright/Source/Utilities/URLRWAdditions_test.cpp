/*
 * Checks the URL helpers on literal URLs, on real files in the test's temporary directory and
 * against a loopback HTTP peer. The parsing tests compare exact strings and numbers, many of them
 * at the edges: empty parts, repeated keys, the largest 64-bit id. The attribute tests skip
 * themselves where the file system has no user attributes, and the date test needs local sockets.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

TEST(URLRWAdditions, ParameterDictionaries) {
  auto d = URLRWAdditions::percentEncodedStringToDictionary("a=1&b&c=b=c&d%20e=%C3%A9&bad=%FF");
  // Five pieces give four entries: "%FF" alone is not UTF-8, so the piece "bad" is dropped. The
  // key "b" is kept without a value.
  EXPECT_EQ(d.size(), 4u);
  EXPECT_EQ(d["a"], "1");
  EXPECT_FALSE(d["b"].has_value());
  EXPECT_EQ(d["c"], "b");
  EXPECT_EQ(d["d e"], "\xC3\xA9");
  EXPECT_TRUE(URLRWAdditions::percentEncodedStringToDictionary(std::nullopt).empty());
  // An "&" inside a value has to be escaped, or reading the string back would split the pair in
  // two.
  EXPECT_EQ(URLRWAdditions::dictionaryToEscapedQueryString({{"a b", "1&2"}, {"flag", std::nullopt}}),
            "a%20b=1%262&flag");
}

// The prefix by itself is not enough, and neither is one that starts after a space.
TEST(URLRWAdditions, HttpURLs) {
  const struct {
    const char* text;
    bool http;
  } cases[] = {
      {"http://h", true},  {"https://h", true}, {"HTTP://h", true},  {"hTtPs://h/p?q", true},
      {"http://", false},  {"https://", false}, {"http:/h", false},  {"ftp://h", false},
      {"file:///h", false}, {"", false},        {" http://h", false}, {"httpx://h", false},
  };
  for (const auto& c : cases) EXPECT_EQ(URLRWAdditions::isHttpURL(c.text), c.http) << c.text;
}

TEST(URLRWAdditions, AddingParameters) {
  // "x" is replaced, "y" survives being decoded and escaped again, "z" is added, and the fragment
  // stays behind the query.
  EXPECT_EQ(URLRWAdditions::URLByAppendingQueryString("http://h.example/p?x=1&y=a%20b#frag", {{"x", "2"}, {"z", "/"}}),
            "http://h.example/p?x=2&y=a%20b&z=%2F#frag");
  EXPECT_EQ(URLRWAdditions::URLByAppendingHashString("http://h/p", {{"k", "v"}}), "http://h/p#k=v");
  // The path repeats the scheme's name to show that only the first occurrence changes.
  EXPECT_EQ(URLRWAdditions::URLByReplacingWithScheme("http://h/http", "https"), "https://h/http");
  EXPECT_EQ(URLRWAdditions::URLByReplacingWithScheme("/no/scheme", "https"), "/no/scheme");
  EXPECT_FALSE(URLRWAdditions::URLByReplacingWithScheme("http://h/", "1bad").has_value());
  EXPECT_EQ(URLRWAdditions::href("http://h/abc"), "abc");
  EXPECT_EQ(URLRWAdditions::href("http://h/"), "");
  EXPECT_EQ(URLRWAdditions::unescapedPath("http://h/a%20b/c"), "a b/c");
}

// The two ids around 9223372036854775807 mark the limit: the largest 64-bit value is kept, and one
// more gives 0.
TEST(URLRWAdditions, StoreIdentifiers) {
  struct Case {
    const char* url;
    int64_t id;
  } cases[] = {{"https://store.example/podcast/name/id284910350", 284910350},
               {"https://store.example/podcast?id=42", 42},
               {"https://store.example/identity?id=42", 0},
               {"https://store.example/idd77", 77},
               {"https://store.example/none", 0},
               {"https://store.example/podcast/name/id9223372036854775807", 9223372036854775807},
               {"https://store.example/podcast/name/id9223372036854775808", 0},
               {"https://store.example/podcast/name/id99999999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(URLRWAdditions::cleanUrlToStoreId(c.url), c.id) << c.url;
  EXPECT_EQ(URLRWAdditions::cleanUrlToStoreTrackId("https://s/p/id1?i=1000123"), 1000123);
  // The first "episodeGuid=" is empty and is passed over in favour of the later one.
  EXPECT_EQ(URLRWAdditions::cleanUrlToEpisodeGuid("https://s/p?episodeGuid=&x=1&episodeGuid=a%20b&z"), "a b");
  EXPECT_FALSE(URLRWAdditions::cleanUrlToEpisodeGuid("https://s/p").has_value());
  // Both id forms are present with different numbers, which shows that the query's 5 beats the
  // path's 9.
  auto sheet = URLRWAdditions::storeSheetQueryDictionary("https://s/p/id9?id=5&at=x");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->entry("id"));
  int64_t id = 0;
  ASSERT_TRUE(sheet->entry(URLRWAdditions::kStoreItemIdentifierParameter)->numberAs(id));
  EXPECT_EQ(id, 5);
  EXPECT_EQ(sheet->entry("at")->str(), "x");
  EXPECT_FALSE(URLRWAdditions::storeSheetQueryDictionary("https://s/p?x=1"));
  EXPECT_EQ(URLRWAdditions::cleanUrlToStoreTrackId("https://s/p?i=99999999999999999999"), 0);
  // The overflowing id counts as 0 and the path offers no other, so there is no dictionary.
  EXPECT_FALSE(URLRWAdditions::storeSheetQueryDictionary("https://s/p?id=99999999999999999999"));
}

TEST(URLRWAdditions, ExtendedAttributesOnRealFiles) {
  const std::string path = ::testing::TempDir() + "/xattr_file";
  std::ofstream(path) << "x";
  // The first write doubles as a probe of the file system; a failure skips the test.
  if (URLRWAdditions::setXattr(path, "probe", "rw.probe") != 0) GTEST_SKIP() << "no user xattrs on this file system";
  EXPECT_EQ(URLRWAdditions::xattrNamed(path, "rw.probe"), "probe");
  // 300 characters exceed the reader's minimum buffer of 256, so the size taken from the first
  // call has to be used.
  const std::string longText(300, 'L');
  EXPECT_EQ(URLRWAdditions::setXattr("file://" + path, longText, "rw.long"), 0);
  EXPECT_EQ(URLRWAdditions::xattrNamed("file://" + path, "rw.long"), longText);
  // Writing an empty text succeeds, but reading it back looks the same as a missing attribute.
  EXPECT_EQ(URLRWAdditions::setXattr(path, "", "rw.empty"), 0);
  EXPECT_FALSE(URLRWAdditions::xattrNamed(path, "rw.empty").has_value());
  EXPECT_FALSE(URLRWAdditions::xattrNamed(path, "rw.missing").has_value());
  EXPECT_EQ(URLRWAdditions::setXattr(path + ".absent", "x", "rw.probe"), -1);
  EXPECT_FALSE(URLRWAdditions::xattrNamed("http://h/x", "rw.probe").has_value());
}

// A NUL byte, escaped or not, ends the path the system sees: the attribute
// would go to, or come from, the file named by the text before it.
TEST(URLRWAdditions, ExtendedAttributesOfPathsWithNulBytes) {
  const std::string path = ::testing::TempDir() + "/xattr_nul";
  std::ofstream(path) << "x";
  if (URLRWAdditions::setXattr(path, "kept", "rw.nul") != 0) GTEST_SKIP() << "no user xattrs on this file system";
  // The expected failures have different causes. In the first URL "%00" is literal text naming a
  // file that does not exist; in the other two the path really holds a NUL and is refused before
  // any system call.
  const std::string urls[] = {path + "%00.other", "file://" + path + "%00.other", path + std::string(1, '\0') + ".other"};
  for (const std::string& url : urls) {
    EXPECT_EQ(URLRWAdditions::setXattr(url, "changed", "rw.nul"), -1) << url;
    EXPECT_FALSE(URLRWAdditions::xattrNamed(url, "rw.nul").has_value()) << url;
  }
  // The file named by the text before the NUL must still have its first value.
  EXPECT_EQ(URLRWAdditions::xattrNamed(path, "rw.nul"), "kept");
}


// The caller owns the returned peer, and each use wraps it in a unique_ptr. The handler captures
// `head` by value because it runs after this function has returned.
rw_testing::LoopbackPeer* answering(std::string head) {
  return new rw_testing::LoopbackPeer([head](rw_testing::LoopbackPeer&, int fd) { rw_testing::LoopbackPeer::send(fd, head); });
}

TEST(URLRWAdditions, LastModifiedDateOfResource) {
  {
    std::unique_ptr<rw_testing::LoopbackPeer> server(
        answering("HTTP/1.1 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 0\r\n\r\n"));
    // The expected value is negative, 784111777 - 978307200 = -194195423, as the date lies before
    // the reference point.
    EXPECT_EQ(URLRWAdditions::lastModifiedDateOfResource(server->url("/r")), 784111777.0 - 978307200.0);
    // The peer's thread has to finish before its recorded request is read.
    server->join();
    EXPECT_EQ(server->request.rfind("HEAD /r ", 0), 0u) << server->request;
  }
  {
    std::unique_ptr<rw_testing::LoopbackPeer> server(
        answering("HTTP/1.1 200 OK\r\nLast-Modified: yesterday\r\nContent-Length: 0\r\n\r\n"));
    // A field that is present but does not fit the date pattern gives nothing, as does an answer
    // without the field.
    EXPECT_FALSE(URLRWAdditions::lastModifiedDateOfResource(server->url("/r")));
  }
  {
    std::unique_ptr<rw_testing::LoopbackPeer> server(answering("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_FALSE(URLRWAdditions::lastModifiedDateOfResource(server->url("/r")));
  }
  // A refused connection and a text that is no URL both end in nullopt, so the caller cannot tell
  // the failures apart.
  EXPECT_FALSE(URLRWAdditions::lastModifiedDateOfResource("http://127.0.0.1:1/none"));
  EXPECT_FALSE(URLRWAdditions::lastModifiedDateOfResource("not a url"));
}

}  // namespace
