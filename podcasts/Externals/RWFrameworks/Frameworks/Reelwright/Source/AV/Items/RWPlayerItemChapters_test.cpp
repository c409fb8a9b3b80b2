/*
 * Checks the chapter list that RWPlayerItemChapters::build makes from hand-built groups and from
 * one sample file, then the pictures, equality and debug text of RWPlayerChapterInfo. Entries made
 * by title() or filled in by hand go through build(), and summary() prints the result as one line
 * per chapter, so one comparison covers both the contents and the sort order. In those lines "0/0"
 * is a time chapter, while "1/1", "1/2" and "1/3" are title, link and artwork records.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItemChapters.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/image/Codec.h"
#include "platform/media/testing/MediaFixtures.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

namespace {

using plat::media::Mp4ChapterEntry;
using plat::media::Mp4ChapterGroup;
using plat::media::Mp4Chapters;

// The kind is left at the struct's default, which build() takes for a title. A non-empty href
// makes build() turn the entry into a link record instead, and link records produce no time
// chapter.
Mp4ChapterEntry title(double time, double duration, std::string text, std::string href = "") {
  Mp4ChapterEntry e;
  e.time = time;
  e.duration = duration;
  e.title = std::move(text);
  e.href = std::move(href);
  return e;
}

// (type, metadata type, start, duration, title) of each chapter.
std::vector<std::string> summary(const RWPlayerItemChapters::Chapters& chapters) {
  std::vector<std::string> out;
  for (const auto& c : chapters) {
    char line[256];
    // snprintf cuts a line at 255 characters, so an overlong title is shortened and does not
    // overrun the buffer. Times are rounded to two decimals, so smaller differences do not show in
    // a comparison.
    std::snprintf(line, sizeof line, "%d/%d %.2f+%.2f %s", c->type(), c->metadataType(), c->time(), c->duration(),
                  c->title().c_str());
    out.push_back(line);
  }
  return out;
}

TEST(RWPlayerItemChapters, TimeChaptersCoverTheItemGaplessly) {
  Mp4Chapters media;
  media.groups.push_back({"eng", {title(10, 30, "One"), title(70, 20, "Two"), title(200, 50, " Three\n")}});
  // The first time chapter is stretched to 0+40 (10 + 30), then cut to 70 when "Two" starts there.
  // The last one ends at 300, which is 300.4 rounded, so it lasts 300 - 200 = 100. Time chapters
  // are appended after all records and the sort is stable, so at 70 and at 200 the record stands
  // before its time chapter.
  auto chapters = RWPlayerItemChapters::build(media, {"en-US"}, 300.4);
  ASSERT_TRUE(chapters);
  EXPECT_EQ(summary(*chapters), (std::vector<std::string>{
                                    "0/0 0.00+70.00 One",  // stretched back to 0
                                    "1/1 10.00+30.00 One",
                                    "1/1 70.00+20.00 Two",  // on equal starts the records keep their order
                                    "0/0 70.00+130.00 Two",
                                    "1/1 200.00+50.00 Three",
                                    "0/0 200.00+100.00 Three",  // to the duration's nearest whole second
                                }));
  // The last line is the time chapter of "Three". Its duration and its two ranges are set by
  // separate calls in build(), so the ranges are checked here besides the text.
  const auto& last = chapters->back();
  EXPECT_DOUBLE_EQ(last->mediaTimeRange().duration.seconds(), 100.0);
  EXPECT_TRUE(last->mediaTimeRange().start == last->assetTimeRange().start);

  // A first title at 0 keeps its start.
  Mp4Chapters atZero;
  atZero.groups.push_back({"eng", {title(0, 5, "A"), title(5, 5, "B")}});
  // "A" ends where "B" starts, and "B" runs from 5 to the item's end at 12, which gives 7 rather
  // than its own 5.
  EXPECT_EQ(summary(*RWPlayerItemChapters::build(atZero, {"en"}, 12)),
            (std::vector<std::string>{"1/1 0.00+5.00 A", "0/0 0.00+5.00 A", "1/1 5.00+5.00 B", "0/0 5.00+7.00 B"}));
}

TEST(RWPlayerItemChapters, TheLastChapterNeverEndsBeforeItStarts) {
  // An item length that is unknown or ends before the last title starts (a
  // feed's stale duration): the media's own length ends the chapter, and
  // when that ends before it too, the chapter is empty.
  struct Case {
    // "Three" starts at 200. An item length of 150 lies before that, so the movie length is used:
    // 300.4 gives 300 - 200 = 100, while 120 would give -80 and is held at 0. 200.2 rounds to 200,
    // which is not before the start, so the item's length stands and the 250 is not used.
    double itemDuration, movieDuration;
    std::string last;
  } cases[] = {
      {300.4, 0, "0/0 200.00+100.00 Three"},
      {150, 300.4, "0/0 200.00+100.00 Three"},
      {0, 300.4, "0/0 200.00+100.00 Three"},
      {150, 120, "0/0 200.00+0.00 Three"},
      {200.2, 250, "0/0 200.00+0.00 Three"},
  };
  for (const auto& c : cases) {
    Mp4Chapters media;
    media.movieDuration = c.movieDuration;
    media.groups.push_back({"eng", {title(10, 30, "One"), title(70, 20, "Two"), title(200, 50, "Three")}});
    auto chapters = RWPlayerItemChapters::build(media, {"en"}, c.itemDuration);
    ASSERT_TRUE(chapters);
    EXPECT_EQ(summary(*chapters).back(), c.last) << c.itemDuration << " " << c.movieDuration;
    EXPECT_GE(chapters->back()->mediaTimeRange().duration.seconds(), 0) << c.itemDuration;
  }
}

TEST(RWPlayerItemChapters, RecordsAreDroppedWhenShortEmptyOrRepeated) {
  Mp4Chapters media;
  Mp4ChapterEntry art;
  // No time is set on this entry, and both copies come out at 0. They therefore sort ahead of the
  // titles although they are listed last in the group.
  art.kind = Mp4ChapterEntry::Kind::kArtwork;
  art.data = "not a picture";
  art.duration = 10;
  media.groups.push_back({"und",
                          {title(0, 0.04, "Too short"), title(1, 0.05, "Just long enough"), title(2, 3, "  "),
                           title(3, 3, "Same"), title(9, 3, "Same"), title(12, 2, "", "https://example.com/x"), art,
                           art}});
  // With no preferred language the first locale that has titles is taken, here "und". The 0.04
  // entry falls under the 0.05 minimum while 0.05 itself passes, and the title of blanks is empty
  // once trimmed. The second "Same" starts at 9 instead of 3 and is still a repeat, as the start
  // takes no part in the comparison.
  auto chapters = RWPlayerItemChapters::build(media, {}, 20);
  ASSERT_TRUE(chapters);
  // Only the records matter here, so lines of time chapters, which begin with 0, are filtered out.
  std::vector<std::string> metadata;
  for (const auto& line : summary(*chapters))
    if (line[0] == '1') metadata.push_back(line);
  EXPECT_EQ(metadata, (std::vector<std::string>{
                          "1/3 0.00+10.00 ",  // two artwork chapters are never equal
                          "1/3 0.00+10.00 ",
                          "1/1 1.00+0.05 Just long enough",
                          "1/1 3.00+3.00 Same",  // the first of the two survives
                          "1/2 12.00+2.00 https://example.com/x",  // a link without text is titled with the link
                      }));
  // No locales, no chapters; an empty list is still a list.
  EXPECT_FALSE(RWPlayerItemChapters::build(Mp4Chapters{}, {"en"}, 10));
}

// The locale picks the titles; pictures belong to every locale, and a
// picture track in a language of its own ("und") chooses no titles.
TEST(RWPlayerItemChapters, PicturesAreKeptWhateverTheirTracksLanguage) {
  Mp4ChapterEntry art;
  art.kind = Mp4ChapterEntry::Kind::kArtwork;
  art.data = "picture";
  art.duration = 10;
  // "en" matches "eng" directly. "ja" matches nothing and the empty list asks for nothing, so both
  // fall back to the first locale with titles. That is "eng" and not "und", although the "und"
  // group comes first, and so the three runs share one expected list.
  for (const std::vector<std::string>& preferred : {std::vector<std::string>{"en"}, {"ja"}, {}}) {
    Mp4Chapters media;
    media.groups.push_back({"und", {art}});
    media.groups.push_back({"eng", {title(0, 5, "Hello"), title(5, 5, "World")}});
    media.groups.push_back({"fra", {title(0, 10, "Bonjour")}});
    auto chapters = RWPlayerItemChapters::build(media, preferred, 10);
    ASSERT_TRUE(chapters);
    EXPECT_EQ(summary(*chapters), (std::vector<std::string>{
                                      "1/3 0.00+10.00 ",
                                      "1/1 0.00+5.00 Hello",
                                      "0/0 0.00+5.00 Hello",
                                      "1/1 5.00+5.00 World",
                                      "0/0 5.00+5.00 World",
                                  }))
        << (preferred.empty() ? "" : preferred[0]);
  }
  // A file of pictures alone still has them.
  Mp4Chapters pictures;
  pictures.groups.push_back({"und", {art}});
  // No group has titles, so no locale is chosen and no time chapter is made. The picture passes
  // because the language check applies to titles only.
  auto only = RWPlayerItemChapters::build(pictures, {"en"}, 10);
  ASSERT_TRUE(only);
  EXPECT_EQ(summary(*only), (std::vector<std::string>{"1/3 0.00+10.00 "}));
}

TEST(RWPlayerItemChapters, LocalesAndExtensions) {
  // The order of preference beats the order in the file: "de-DE" becomes "deu" and is found
  // although "fra" comes first. With "ja" there is no match and the first available locale is
  // returned.
  EXPECT_EQ(RWPlayerItemChapters::titleLocale({"fra", "deu", "eng"}, {"de-DE", "en"}), "deu");
  EXPECT_EQ(RWPlayerItemChapters::titleLocale({"fra", "eng"}, {"ja"}), "fra");
  EXPECT_EQ(RWPlayerItemChapters::titleLocale({}, {"en"}), std::nullopt);
  Mp4Chapters media;
  media.groups.push_back({"fra", {title(0, 5, "Bonjour")}});
  media.groups.push_back({"eng", {title(0, 5, "Hello")}});
  EXPECT_EQ((*RWPlayerItemChapters::build(media, {"en-GB"}, 5))[0]->title(), "Hello");

  // In an http URL the text from "?" on is cut before the extension is read. In an absolute file
  // path "?" and "#" stay, since cutting "/tmp/a?b/e.m4a" there would leave "/tmp/a" with no
  // extension.
  for (const char* yes : {"http://h/e.m4a", "http://h/E.M4A?x=1", "/tmp/a.M4a", "/tmp/a?b/e.m4a", "/tmp/a#b/e.m4a",
                          "file:///tmp/a%3Fb/e.m4a"})
    EXPECT_TRUE(RWPlayerItemChapters::mayHaveChapters(yes)) << yes;
  for (const char* no : {"http://h/e.mp3", "http://h/m4a", "http://h.m4a/e", "http://h/e.m4a.mp3"})
    EXPECT_FALSE(RWPlayerItemChapters::mayHaveChapters(no)) << no;
}

TEST(RWPlayerItemChapters, TheSampleFilesChapters) {
  auto media = plat::media::Mp4ChapterReader::readFile(plat::media::testing::mediaFixture("chapters.m4a"));
  ASSERT_TRUE(media.ok()) << media.status().toString();
  auto chapters = RWPlayerItemChapters::build(*media, {"en"}, media->movieDuration);
  ASSERT_TRUE(chapters);
  // The record of "Opening" lasts 1.5, but its time chapter runs to 4.00, where "Closing", the
  // next plain title, starts.
  EXPECT_EQ(summary(*chapters), (std::vector<std::string>{
                                    "1/1 0.00+1.50 Opening",
                                    "1/3 0.00+6.00 ",
                                    "0/0 0.00+4.00 Opening",
                                    "1/2 1.50+2.50 Middle",  // a link chapter makes no time chapter
                                    "1/1 4.00+2.00 Closing",
                                    "0/0 4.00+2.00 Closing",
                                }));
  // Indexes 1 and 3 are the artwork and link records in the order checked above. That order has to
  // hold for these lines to look at the right chapters.
  auto art = (*chapters)[1]->artwork();
  ASSERT_TRUE(art);
  EXPECT_EQ(art->size().width, 140);  // 64 x 32, padded to the least square
  EXPECT_EQ(art->size().height, 140);
  EXPECT_EQ((*chapters)[3]->externalURL(), "https://example.com/middle");
}

// Makes a grey PNG with an 8 x 8 block of the given colour in its top-right corner, so that a test
// can tell which pixel the padding colour was taken from.
std::string pngOf(int width, int height, uint32_t topRight) {
  auto bitmap = plat::image::Bitmap::make(width, height);
  EXPECT_TRUE(bitmap.ok());
  uint8_t* data = bitmap->data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The top-right corner, wide enough to keep its colour when scaled down.
      uint32_t v = (x >= width - 8 && y < 8) ? topRight : 0xff808080u;
      // Rows are addressed by the bitmap's stride, which may be larger than 4 * width.
      std::memcpy(data + y * bitmap->stride() + 4 * x, &v, 4);
    }
  bitmap->markDirty();
  auto png = plat::image::encodePng(*bitmap);
  EXPECT_TRUE(png.ok());
  return std::string(png->begin(), png->end());
}

TEST(RWPlayerChapterInfo, ArtworkIsScaledAndPaddedToASquare) {
  RWPlayerChapterInfo wide;
  // The 2:1 picture is fitted to 600 x 300 and padded to 600 x 600. The source is grey at its top
  // left, so finding the corner colour at (0, 0) shows that this pixel is padding and takes the
  // top-right colour.
  wide.setArtworkData(pngOf(1200, 600, 0xff0000ffu));
  auto picture = wide.artwork();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size().width, 600);
  EXPECT_EQ(picture->size().height, 600);
  EXPECT_EQ(ImageRWAdditions::colorAtPixel(picture, 0, 0), 0xff0000ffu);  // the top-right pixel's colour
  EXPECT_EQ(wide.artwork().get(), picture.get());  // kept
  // New data must drop the picture kept from before. This one is smaller than the least square, so
  // the result is 140 on each side.
  wide.setArtworkData(pngOf(100, 50, 0xffff0000u));
  auto small = wide.artwork();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size().width, 140);
  EXPECT_EQ(small->size().height, 140);
  EXPECT_EQ(ImageRWAdditions::colorAtPixel(small, 0, 0), 0xffff0000u);

  RWPlayerChapterInfo none;
  EXPECT_FALSE(none.artwork());
  none.setArtworkData("garbage");
  EXPECT_FALSE(none.artwork());

  // Identity and the debug text.
  RWPlayerChapterInfo a, b;
  a.setTitle("T");
  b.setTitle("T");
  b.setExternalURL("u");
  // Only one of the two has a link here, and that does not set them apart. Once both have one, "v"
  // against "u" makes them unequal.
  EXPECT_TRUE(a.isEqual(b));
  a.setExternalURL("v");
  EXPECT_FALSE(a.isEqual(b));
  EXPECT_EQ(RWPlayerChapterInfo().hash(), 0u);
  a.setType(RWPlayerChapterInfo::kMetadata);
  a.setMetadataType(RWPlayerChapterInfo::kUrl);
  std::string d = a.description();
  // Only this part of the text is matched, so whatever stands around it may change freely.
  EXPECT_NE(d.find("type=RWMediaChapterMetadata metadata_type=RWMediaChapterUrl title=\"T\" url=\"v\" time=0.000000"),
            std::string::npos)
      << d;
}

}  // namespace
