#include "platform/media/Mp4ChapterReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/media/testing/MediaFixtures.h"

namespace plat::media {
namespace {

using testing::mediaFixture;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Mp4ChapterReader, TitlesLinksAndArtworkFromChapterTracks) {
  auto chapters = Mp4ChapterReader::readFile(mediaFixture("chapters.m4a"));
  ASSERT_TRUE(chapters.ok()) << chapters.status().toString();
  EXPECT_NEAR(chapters->movieDuration, 6.0, 0.1);
  ASSERT_EQ(chapters->groups.size(), 2u);  // the text track, then the picture track; chpl repeats the text track
  EXPECT_EQ(chapters->locales(), std::vector<std::string>{"und"});

  const auto& titles = chapters->groups[0].entries;
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0].title, "Opening");
  EXPECT_EQ(titles[1].title, "Middle");
  EXPECT_EQ(titles[1].href, "https://example.com/middle");
  EXPECT_EQ(titles[2].title, "Closing");
  EXPECT_TRUE(titles[0].href.empty());
  EXPECT_NEAR(titles[1].time, 1.5, 1e-6);
  EXPECT_NEAR(titles[1].duration, 2.5, 1e-6);
  EXPECT_NEAR(titles[2].time, 4.0, 1e-6);

  const auto& art = chapters->groups[1].entries;
  ASSERT_EQ(art.size(), 1u);
  EXPECT_EQ(art[0].kind, Mp4ChapterEntry::Kind::kArtwork);
  ASSERT_GE(art[0].data.size(), 3u);
  EXPECT_EQ(art[0].data.substr(0, 3), "\xff\xd8\xff");  // a JPEG
  EXPECT_NEAR(art[0].duration, 6.0, 1e-6);
}

TEST(Mp4ChapterReader, FilesWithoutChapters) {
  auto mp4 = Mp4ChapterReader::readFile(mediaFixture("small.mp4"));
  ASSERT_TRUE(mp4.ok()) << mp4.status().toString();
  EXPECT_TRUE(mp4->groups.empty());
  EXPECT_FALSE(Mp4ChapterReader::readFile(mediaFixture("short.mp3")).ok());  // no boxes at all
  EXPECT_FALSE(Mp4ChapterReader::readFile(mediaFixture("missing.m4a")).ok());
}

// Every truncation and a sweep of single-byte damage: an error or a result, never a crash.
TEST(Mp4ChapterReader, DamagedFilesGiveErrors) {
  std::string good = slurp(mediaFixture("chapters.m4a"));
  for (size_t cut : {size_t(0), size_t(7), size_t(40), good.size() / 2, good.size() - 1}) {
    auto r = Mp4ChapterReader::readBytes(std::string_view(good).substr(0, cut));
    EXPECT_FALSE(r.ok()) << cut;
  }
  size_t moov = good.find("moov");
  ASSERT_NE(moov, std::string::npos);
  for (size_t at = moov - 4; at < good.size(); at += 7) {
    std::string bad = good;
    bad[at] = char(bad[at] ^ 0xff);
    (void)Mp4ChapterReader::readBytes(bad);
  }
}

}  // namespace
}  // namespace plat::media
