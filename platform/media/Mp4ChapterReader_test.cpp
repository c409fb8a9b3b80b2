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

void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xff));
}
std::string box(const char* type, const std::string& payload) {
  std::string b;
  put32(b, uint32_t(8 + payload.size()));
  return b + std::string(type, 4) + payload;
}
std::string fullBox(const char* type, const std::string& rest) { return box(type, std::string(4, '\0') + rest); }

// Each top-level box before "moov" costs a read, a range request of its own
// when the media streams: a file of a million empty boxes must not take a
// million of them before it is refused.
TEST(Mp4ChapterReader, TopLevelBoxesBeforeMoovAreBounded) {
  const std::string good = slurp(mediaFixture("chapters.m4a"));
  auto plain = Mp4ChapterReader::readBytes(good);
  ASSERT_TRUE(plain.ok()) << plain.status().toString();
  ASSERT_FALSE(plain->groups.empty());
  const size_t moov = good.find("moov") - 4;
  for (size_t padding : {size_t(8), size_t(1000000)}) {
    std::string file = good.substr(0, moov);
    for (size_t i = 0; i < padding; ++i) file += box("free", "");
    file += good.substr(moov);
    size_t reads = 0;
    auto r = Mp4ChapterReader::read(
        [&](uint64_t offset, size_t n, std::string& out) {
          ++reads;
          out.assign(std::string_view(file).substr(size_t(offset), n));
          return true;
        },
        file.size());
    if (padding < Mp4ChapterReader::kMaxTopLevelBoxes) {
      // The padding moved the samples after "moov": the times stand.
      ASSERT_TRUE(r.ok()) << r.status().toString();
      ASSERT_EQ(r->groups.size(), plain->groups.size());
      ASSERT_EQ(r->groups[0].entries.size(), plain->groups[0].entries.size());
      EXPECT_EQ(r->groups[0].entries.back().time, plain->groups[0].entries.back().time);
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_LE(reads, Mp4ChapterReader::kMaxTopLevelBoxes);
    }
  }
}
std::string trackHeader(uint32_t id) {
  std::string t(8, '\0');
  put32(t, id);
  return fullBox("tkhd", t + std::string(8, '\0'));
}
// A media header with a time scale of 1.
std::string mediaHeader(uint32_t duration) {
  std::string body(8, '\0');
  put32(body, 1);
  put32(body, duration);
  return fullBox("mdhd", body + std::string(4, '\0'));
}
std::string handler(const char* kind) { return fullBox("hdlr", std::string(4, '\0') + kind + std::string(12, '\0')); }

// A sound track whose chapters are `tracks` picture tracks of `count` samples
// of `sampleBytes` each, every one naming the same bytes of the file.
std::string sharedPictureChapters(uint32_t count, uint32_t sampleBytes, uint32_t tracks = 1) {
  const std::string mdhd = mediaHeader(0);
  std::string chap;
  for (uint32_t i = 0; i < tracks; ++i) put32(chap, 2 + i);
  const std::string sound = box("trak", trackHeader(1) + box("tref", box("chap", chap)) +
                                            box("mdia", mdhd + handler("soun")));
  auto moov = [&](uint32_t offset) {
    std::string stsz, stts, stsc, stco;
    put32(stsz, sampleBytes);
    put32(stsz, count);
    for (uint32_t v : {1u, count, 1u}) put32(stts, v);
    for (uint32_t v : {1u, 1u, 1u, 1u}) put32(stsc, v);
    put32(stco, count);
    for (uint32_t i = 0; i < count; ++i) put32(stco, offset);
    const std::string table = box("stbl", fullBox("stts", stts) + fullBox("stsz", stsz) + fullBox("stsc", stsc) +
                                              fullBox("stco", stco));
    std::string pictures;
    for (uint32_t i = 0; i < tracks; ++i)
      pictures += box("trak", trackHeader(2 + i) + box("mdia", mdhd + handler("vide") + box("minf", table)));
    return box("moov", sound + pictures);
  };
  const std::string ftyp = box("ftyp", "isom" + std::string(4, '\0'));
  const uint32_t picturesAt = uint32_t(ftyp.size() + moov(0).size() + 8);
  return ftyp + moov(picturesAt) + box("mdat", std::string(sampleBytes, 'x'));
}

// A sound track whose chapters are one text track of one sample, `text`.
std::string textChapter(const std::string& text) {
  std::string sample;
  sample.push_back(char(text.size() >> 8));
  sample.push_back(char(text.size() & 0xff));
  sample += text;
  const std::string mdhd = mediaHeader(10);
  std::string chap;
  put32(chap, 2);
  const std::string sound = box("trak", trackHeader(1) + box("tref", box("chap", chap)) +
                                            box("mdia", mdhd + handler("soun")));
  auto moov = [&](uint32_t offset) {
    std::string stsz, stts, stsc, stco;
    put32(stsz, uint32_t(sample.size()));
    put32(stsz, 1);
    for (uint32_t v : {1u, 1u, 10u}) put32(stts, v);
    for (uint32_t v : {1u, 1u, 1u, 1u}) put32(stsc, v);
    put32(stco, 1);
    put32(stco, offset);
    const std::string table = box("stbl", fullBox("stts", stts) + fullBox("stsz", stsz) + fullBox("stsc", stsc) +
                                              fullBox("stco", stco));
    return box("moov", sound + box("trak", trackHeader(2) + box("mdia", mdhd + handler("text") + box("minf", table))));
  };
  const std::string ftyp = box("ftyp", "isom" + std::string(4, '\0'));
  const uint32_t sampleAt = uint32_t(ftyp.size() + moov(0).size() + 8);
  return ftyp + moov(sampleAt) + box("mdat", sample);
}

// A file whose chapters are a "chpl" list of one title.
std::string chplChapter(const std::string& title) {
  std::string list = std::string("\x01", 1) + std::string(7, '\0');  // version 1: flags and 4 reserved bytes
  list.push_back('\x01');
  list += std::string(8, '\0');  // starts at 0
  list.push_back(char(title.size()));
  list += title;
  return box("ftyp", "isom" + std::string(4, '\0')) + box("moov", box("udta", box("chpl", list)));
}

// A title the player could not hold as text (a lone surrogate, bytes that are
// no UTF-8) keeps its chapter, its bad parts as U+FFFD.
TEST(Mp4ChapterReader, TitlesAreAlwaysUtf8) {
  const std::string bom = "\xfe\xff";
  struct Case {
    std::string file;
    std::string title;
  } cases[] = {
      {textChapter(bom + std::string("\0A\xd8\x3d\0B", 6)), "A\xEF\xBF\xBD" "B"},
      {textChapter(bom + std::string("\xd8\x3d\xde\x00", 4)), "\xF0\x9F\x98\x80"},
      {textChapter("Caf\xE9"), "Caf\xEF\xBF\xBD"},
      {textChapter("Caf\xC3\xA9"), "Caf\xC3\xA9"},
      {chplChapter("Caf\xE9 au lait"), "Caf\xEF\xBF\xBD au lait"},
  };
  for (const Case& c : cases) {
    auto chapters = Mp4ChapterReader::readBytes(c.file);
    ASSERT_TRUE(chapters.ok()) << chapters.status().toString();
    ASSERT_EQ(chapters->groups.size(), 1u);
    ASSERT_EQ(chapters->groups[0].entries.size(), 1u);
    EXPECT_EQ(chapters->groups[0].entries[0].title, c.title);
  }
}

// Box headers of 64-bit size, a last box that runs to the end of the file
// (size 0) and 64-bit chunk offsets, as writers of large files lay them out:
// the chapter reads as in the plain form.
TEST(Mp4ChapterReader, LargeFileFormsOfBoxesAndChunkOffsetsAreRead) {
  auto put64 = [](std::string& out, uint64_t v) {
    put32(out, uint32_t(v >> 32));
    put32(out, uint32_t(v));
  };
  auto box64 = [&](const char* type, const std::string& payload) {
    std::string b;
    put32(b, 1);
    b += std::string(type, 4);
    put64(b, 16 + payload.size());
    return b + payload;
  };
  auto boxToEnd = [](const char* type, const std::string& payload) { return std::string(4, '\0') + type + payload; };
  const std::string text = "Large";
  std::string sample;
  sample.push_back(char(text.size() >> 8));
  sample.push_back(char(text.size() & 0xff));
  sample += text;
  const std::string ftyp = box("ftyp", "isom" + std::string(4, '\0'));
  const std::string mdat = box64("mdat", sample);
  std::string stsz, stts, stsc, co64, chap;
  put32(stsz, uint32_t(sample.size()));
  put32(stsz, 1);
  for (uint32_t v : {1u, 1u, 10u}) put32(stts, v);
  for (uint32_t v : {1u, 1u, 1u, 1u}) put32(stsc, v);
  put32(co64, 1);
  put64(co64, ftyp.size() + 16);
  put32(chap, 2);
  const std::string mdhd = mediaHeader(10);
  const std::string table = box("stbl", fullBox("stts", stts) + fullBox("stsz", stsz) + fullBox("stsc", stsc) +
                                            fullBox("co64", co64));
  const std::string moov =
      boxToEnd("moov", box("trak", trackHeader(1) + box("tref", box("chap", chap)) + box("mdia", mdhd + handler("soun"))) +
                           box64("trak", trackHeader(2) + box64("mdia", mdhd + handler("text") + box("minf", table))));
  const std::string file = ftyp + mdat + moov;
  auto chapters = Mp4ChapterReader::readBytes(file);
  ASSERT_TRUE(chapters.ok()) << chapters.status().toString();
  ASSERT_EQ(chapters->groups.size(), 1u);
  ASSERT_EQ(chapters->groups[0].entries.size(), 1u);
  EXPECT_EQ(chapters->groups[0].entries[0].title, "Large");
  // A 64-bit header cut short, and chunk offsets past their box, are damage.
  EXPECT_FALSE(Mp4ChapterReader::readBytes(ftyp + mdat.substr(0, 12)).ok());
  std::string overrun = file;
  const size_t count = overrun.find("co64") + 8;
  overrun[count] = '\x7f';
  EXPECT_FALSE(Mp4ChapterReader::readBytes(overrun).ok());
}

TEST(Mp4ChapterReader, SamplesSharingBytesCountTowardOneAllowance) {
  constexpr uint32_t kSample = 1 << 20;
  auto few = Mp4ChapterReader::readBytes(sharedPictureChapters(4, kSample));
  ASSERT_TRUE(few.ok()) << few.status().toString();
  ASSERT_EQ(few->groups.size(), 1u);
  EXPECT_EQ(few->groups[0].entries.size(), 4u);
  // A file of 1 MiB that would be read as 80 MiB of pictures.
  const uint32_t many = uint32_t(Mp4ChapterReader::kMaxChapterBytes / kSample) + 16;
  auto amplified = Mp4ChapterReader::readBytes(sharedPictureChapters(many, kSample));
  EXPECT_FALSE(amplified.ok());
}

// Tiny samples spread over many chapter tracks: each track is within its
// own limit, but together they would make millions of entries from a few
// megabytes of boxes.
TEST(Mp4ChapterReader, SampleCountIsBoundedAcrossTracks) {
  const uint32_t perTrack = uint32_t(Mp4ChapterReader::kMaxSamples);
  auto two = Mp4ChapterReader::readBytes(sharedPictureChapters(perTrack, 1, 2));
  ASSERT_TRUE(two.ok()) << two.status().toString();
  ASSERT_EQ(two->groups.size(), 2u);
  EXPECT_EQ(two->groups[1].entries.size(), perTrack);
  const uint32_t tracks = uint32_t(Mp4ChapterReader::kMaxSamplesInAll / perTrack) + 1;
  auto many = Mp4ChapterReader::readBytes(sharedPictureChapters(perTrack, 1, tracks));
  EXPECT_FALSE(many.ok());
}

// A 15 MB moov of 90000 tracks, all named again and again as chapters by the
// first: they are matched by id in about linear work, where a scan per
// reference took a quarter of an hour.
TEST(Mp4ChapterReader, ManyTracksAndReferencesAreMatchedWithoutScans) {
  constexpr uint32_t kTracks = 90000;
  constexpr uint32_t kRounds = 20;
  auto track = [](uint32_t id, const std::string& more) {
    std::string t(8, '\0');
    put32(t, id);
    std::string mdhd(8, '\0');
    put32(mdhd, 1);  // time scale
    return box("trak", fullBox("tkhd", t + std::string(8, '\0')) + more +
                           box("mdia", fullBox("mdhd", mdhd + std::string(8, '\0'))));
  };
  std::string chap;
  for (uint32_t round = 0; round < kRounds; ++round)
    for (uint32_t i = 0; i < kTracks; ++i) put32(chap, 2 + i);
  std::string moov = track(1, box("tref", box("chap", chap)));
  for (uint32_t i = 0; i < kTracks; ++i) moov += track(2 + i, "");
  ASSERT_LE(moov.size(), Mp4ChapterReader::kMaxBoxBytes);
  auto chapters = Mp4ChapterReader::readBytes(box("ftyp", "isom" + std::string(4, '\0')) + box("moov", moov));
  ASSERT_TRUE(chapters.ok()) << chapters.status().toString();
  EXPECT_TRUE(chapters->groups.empty());  // none of them is a text or picture track
}

}  // namespace
}  // namespace plat::media
