/*
 * Checks StreamUrl from three sides: targets that must survive encode() and decode() unchanged,
 * URLs that decode() must refuse, and locations that targetFor() must sort into a kind and path or
 * refuse. The cases are tables walked in a loop, with the input in each failure message.
 */
#include "platform/media/StreamUrl.h"

#include <gtest/gtest.h>

namespace plat::media {
namespace {

using Kind = StreamTarget::Kind;

TEST(StreamUrl, RoundTripsLocations) {
  // "..b" and "c." only contain dots and are not "." or ".." components, so that path must pass.
  for (const StreamTarget& t : {StreamTarget{Kind::kHttp, "http://127.0.0.1:8080/a b.mp3?x=1&y=%20#f"},
                                StreamTarget{Kind::kHttp, "HTTPS://host/e.m4a"},
                                StreamTarget{Kind::kFile, "/var/mobile/Containers/Data/x/tmp/ep 1.mp3"},
                                StreamTarget{Kind::kFile, "/a/..b/c."}}) {
    std::string url = StreamUrl::encode(t);
    EXPECT_EQ(url.rfind("bwstream://", 0), 0u) << url;
    EXPECT_EQ(url.find_first_of(" ?#&:", 11), std::string::npos) << url;
    auto back = StreamUrl::decode(url);
    ASSERT_TRUE(back.ok()) << url << " " << back.status().toString();
    EXPECT_EQ(*back, t);
  }
}

TEST(StreamUrl, RefusesWhatMustNotReachTheCore) {
  // In "file//a" the first slash ends the prefix and the second begins the absolute path, so those
  // cases fail for their dots, NUL or upper-case scheme, not for being relative.
  for (const char* url : {"http://127.0.0.1/a.mp3", "bwstream://ftp/x", "bwstream://http/ftp%3A//h/x",
                          "bwstream://http/file%3A///etc/passwd", "bwstream://http/http%3", "bwstream://http/http%G0",
                          "bwstream://file/relative/path", "bwstream://file//a/../etc/passwd", "bwstream://file//a/./b",
                          "bwstream://file//a%00b", "bwstream://file//..", "BWSTREAM://file//a", ""}) {
    EXPECT_FALSE(StreamUrl::decode(url).ok()) << url;
  }
}

TEST(StreamUrl, TargetsForLocations) {
  struct Case {
    const char* location;
    bool ok;
    Kind kind;
    const char* path;
  } cases[] = {
      {"http://h/a.mp3", true, Kind::kHttp, "http://h/a.mp3"},
      {"https://h/a.mp3", true, Kind::kHttp, "https://h/a.mp3"},
      {"/tmp/a.mp3", true, Kind::kFile, "/tmp/a.mp3"},
      {"file:///tmp/a%20b.mp3", true, Kind::kFile, "/tmp/a b.mp3"},
      {"ftp://h/a.mp3", false, Kind::kFile, ""},
      {"rtmp://h/a", false, Kind::kFile, ""},
      {"a.mp3", false, Kind::kFile, ""},
      {"file:///tmp/../etc/passwd", false, Kind::kFile, ""},
  };
  for (const auto& c : cases) {
    auto t = StreamUrl::targetFor(c.location);
    ASSERT_EQ(t.ok(), c.ok) << c.location;
    // Refused cases carry a placeholder kind and path, and there is no target to compare.
    if (!c.ok) continue;
    EXPECT_EQ(t->kind, c.kind) << c.location;
    EXPECT_EQ(t->location, c.path) << c.location;
  }
}

}  // namespace
}  // namespace plat::media
