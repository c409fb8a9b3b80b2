#include "platform/media/StreamSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/media/testing/MediaServer.h"
#include "platform/media/testing/TempFolder.h"

namespace plat::media {
namespace {

char byteAt(size_t i) { return static_cast<char>((i * 131 + i / 7) & 0xff); }

// Far more than a transfer keeps in flight, so the body is still arriving
// whenever a source lets go of its transfer.
constexpr size_t kBodyBytes = 4 << 20;

// A source that lets go of a running transfer (a seek elsewhere, or the
// source's end) may still be sent that transfer's last events, its failure
// among them. They must not stay queued for a reader that is gone: a queued
// event holds its transfer, and the transfer the queue, so neither would
// ever be freed (the leak checker of the test build fails the test then).
TEST(StreamSource, AnHttpSourceLettingGoOfItsTransferMidBodyKeepsNothingAlive) {
  testing::TempFolder folder("stream_source");
  {
    std::string body(kBodyBytes, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = byteAt(i);
    std::ofstream(folder.path / "big.bin", std::ios::binary) << body;
  }
  testing::MediaServer server(folder.path.string());
  const StreamTarget target{StreamTarget::Kind::kHttp, server.url("big.bin")};
  for (int round = 0; round < 60; ++round) {
    auto source = StreamSource::open(target, StreamSource::Options{});
    ASSERT_TRUE(source.ok()) << source.status().toString();
    StreamSource& s = **source;
    EXPECT_EQ(s.size(), static_cast<int64_t>(kBodyBytes));
    char c = 0;
    ASSERT_EQ(s.read(&c, 1), 1);
    EXPECT_EQ(c, byteAt(0));
    const int64_t far = static_cast<int64_t>(kBodyBytes / 2 + round);
    ASSERT_EQ(s.seek(far), far);
    ASSERT_EQ(s.read(&c, 1), 1);
    EXPECT_EQ(c, byteAt(static_cast<size_t>(far)));
  }
}

}  // namespace
}  // namespace plat::media
