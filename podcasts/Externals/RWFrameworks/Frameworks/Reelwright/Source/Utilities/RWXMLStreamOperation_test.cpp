#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWXMLStreamOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/clock/ManualClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastParser.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "platform/testing/Eventually.h"

namespace {

// A loopback peer that sends a feed in two pieces: up to the end of the item
// nearest its middle, then (once the test releases it) the rest, or a dropped
// connection.
class ChunkServer {
 public:
  ChunkServer(std::string body, bool dropHalfway)
      : body_(std::move(body)),
        half_(body_.find("</item>", body_.size() / 2) + 7),
        drop_(dropHalfway),
        peer_([this](rw_testing::LoopbackPeer&, int fd) { answer(fd); }) {}
  ~ChunkServer() {
    release = true;
    peer_.join();
  }
  std::string url() const { return peer_.url("/feed.xml"); }
  // Items whose last byte is in the first piece.
  int itemsInFirstPiece() const {
    int n = 0;
    for (size_t at = body_.find("</item>"); at < half_; at = body_.find("</item>", at + 1)) ++n;
    return n;
  }
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};

 private:
  void answer(int fd) {
    using rw_testing::LoopbackPeer;
    LoopbackPeer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: close\r\n\r\n");
    LoopbackPeer::send(fd, std::string_view(body_).substr(0, half_));
    if (!drop_) {
      plat::testing::eventually([this] { return release.load(); });
      LoopbackPeer::send(fd, std::string_view(body_).substr(half_));
    }
    done = true;
  }
  std::string body_;
  size_t half_;
  bool drop_;
  rw_testing::LoopbackPeer peer_;
};

// Counts closed items as they are parsed.
class CountingParser : public RWPodcastParser {
 public:
  std::atomic<int> itemsClosed{0};
  void didEndElement(std::string_view localName, std::string_view ns, std::string_view q) override {
    RWPodcastParser::didEndElement(localName, ns, q);
    if (localName == "item") ++itemsClosed;
  }
};

std::string feed(int items) {
  std::string body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Streamed</title>";
  for (int i = 0; i < items; ++i)
    body += "<item><title>Item " + std::to_string(i) + "</title><enclosure url=\"http://h/" + std::to_string(i) +
            ".mp3\" length=\"7\"/><description>" + std::string(100, 'd') + "</description></item>";
  return body + "</channel></rss>";
}

TEST(RWXMLStreamOperation, ParsesWhileTheDownloadRunsAndMatchesTheWholeParse) {
  std::string body = feed(200);
  ChunkServer server(body, false);
  CountingParser parser;
  std::atomic<bool> completed{false};
  RWPodcastFeed streamed;
  parser.parseStreamFromURL(server.url(), [&](const RWPodcastFeed& f) {
    streamed = f;
    completed = true;
  });
  // Items arrive while the server still holds back the second half.
  ASSERT_TRUE(plat::testing::eventually([&] { return parser.itemsClosed.load() > 10; }));
  EXPECT_FALSE(server.done.load());
  EXPECT_FALSE(completed.load());
  server.release = true;
  ASSERT_TRUE(plat::testing::eventually([&] { return completed.load(); }));
  EXPECT_FALSE(parser.parseError());
  RWPodcastParser whole;
  EXPECT_EQ(streamed, whole.parseWithData(body));
  EXPECT_EQ(streamed.items.size(), 200u);
}

TEST(RWXMLStreamOperation, DroppedConnectionKeepsTheItemsSoFarWithAnError) {
  ChunkServer server(feed(200), true);
  RWPodcastParser parser;
  std::atomic<bool> completed{false};
  size_t items = 0;
  parser.parseStreamFromURL(server.url(), [&](const RWPodcastFeed& f) {
    items = f.items.size();
    completed = true;
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return completed.load(); }));
  EXPECT_TRUE(parser.parseError());
  EXPECT_GT(items, 10u);
  EXPECT_LT(items, 200u);
}

// A server that stops sending halfway: after the request time-out without a
// byte the download fails, and the parse ends with what was read. The clock
// moves only once the whole first piece is parsed, so no byte of it can come
// in later and count as activity.
TEST(RWXMLStreamOperation, AStalledDownloadTimesOutWithTheItemsSoFar) {
  plat::ManualClock clock;
  ChunkServer server(feed(200), false);
  CountingParser parser;
  std::atomic<bool> completed{false};
  size_t items = 0;
  parser.parseStreamFromURL(server.url(), [&](const RWPodcastFeed& f) {
    items = f.items.size();
    completed = true;
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return parser.itemsClosed.load() >= server.itemsInFirstPiece(); }));
  clock.advance(RWXMLStreamOperation::kRequestTimeout - 1);
  EXPECT_FALSE(completed.load());
  clock.advance(1.0);
  ASSERT_TRUE(plat::testing::eventually([&] { return completed.load(); }));
  EXPECT_TRUE(parser.parseError());
  EXPECT_EQ(items, static_cast<size_t>(server.itemsInFirstPiece()));
}

TEST(RWXMLStreamOperation, NothingToReadIsAnEmptyDocumentError) {
  // Nobody listening, or an address no transfer can start from: each ends, with the empty document's error.
  for (const char* url : {"http://127.0.0.1:1/none.xml", "ftp://127.0.0.1/none.xml", "not a feed address", ""}) {
    RWPodcastParser parser;
    std::atomic<bool> completed{false};
    parser.parseStreamFromURL(url, [&](const RWPodcastFeed&) { completed = true; });
    ASSERT_TRUE(plat::testing::eventually([&] { return completed.load(); })) << url;
    EXPECT_TRUE(parser.parseError()) << url;
  }
}

}  // namespace
