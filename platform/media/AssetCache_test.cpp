#include "platform/media/AssetCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/media/testing/TempFolder.h"
#include "platform/testing/FileSizeLimit.h"

namespace plat::media {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(AssetCache, MakesItsFolderClosedAndRefusesFoldersThatAreNotOurs) {
  testing::TempFolder tmp("asset_cache");
  auto made = AssetCache::open((tmp.path / "app/tmp/PodcastsAVAssetCache").string(), {100, 250});
  EXPECT_TRUE(made->usable()) << made->status().toString();
  EXPECT_EQ(modeOf(tmp.path / "app/tmp/PodcastsAVAssetCache"), 0700u);

  fs::create_directory(tmp.path / "open");
  fs::permissions(tmp.path / "open", fs::perms(0777));
  fs::create_directory(tmp.path / "target");
  fs::permissions(tmp.path / "target", fs::perms(0700));
  fs::create_directory_symlink(tmp.path / "target", tmp.path / "link");
  std::FILE* f = std::fopen((tmp.path / "file").c_str(), "w");
  std::fclose(f);
  for (const char* name : {"open", "link", "file"}) {
    auto cache = AssetCache::open((tmp.path / name).string(), {100, 250});
    EXPECT_FALSE(cache->usable()) << name;
    cache->append("http://h/a.mp3", 0, "abc", 3);
    EXPECT_FALSE(cache->entry("http://h/a.mp3")) << name;
  }
  EXPECT_TRUE(fs::is_empty(tmp.path / "target"));
}

TEST(AssetCache, KeepsContiguousBytesWithinItsLimits) {
  testing::TempFolder tmp("asset_cache");
  std::string dir = (tmp.path / "c").string();
  auto cache = AssetCache::open(dir, {100, 250});
  std::string a(150, 'a'), b(100, 'b'), c(100, 'c');

  cache->append("A", 0, a.substr(0, 60), 150);
  cache->append("A", 70, "x", 150);  // not where the entry ends: dropped
  cache->append("A", 60, a.substr(60), 150);
  auto e = cache->entry("A");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->cachedBytes, 100u);  // the entry limit
  EXPECT_EQ(e->totalLength, 150);
  char buf[200];
  EXPECT_EQ(cache->read("A", 90, buf, sizeof buf), 10u);
  EXPECT_EQ(std::string(buf, 10), std::string(10, 'a'));
  EXPECT_EQ(cache->read("A", 100, buf, sizeof buf), 0u);

  cache->append("B", 0, b, 100);
  cache->append("C", 0, c, 100);  // 300 > 250: the least recently written entry goes
  EXPECT_FALSE(cache->entry("A"));
  EXPECT_TRUE(cache->entry("B"));
  EXPECT_TRUE(cache->entry("C"));
  EXPECT_LE(cache->totalBytes(), 250u);

  cache->remove("B");
  EXPECT_FALSE(cache->entry("B"));
  EXPECT_EQ(cache->totalBytes(), 100u);

  // A later run finds what was kept.
  auto again = AssetCache::open(dir, {100, 250});
  ASSERT_TRUE(again->entry("C"));
  EXPECT_EQ(again->entry("C")->cachedBytes, 100u);
  EXPECT_EQ(again->read("C", 0, buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "ccccc");
  EXPECT_FALSE(again->entry("B"));
}

// Another length is another resource behind the URL: its bytes do not
// continue the ones held.
TEST(AssetCache, BytesOfAnotherLengthDropTheEntry) {
  testing::TempFolder tmp("asset_cache");
  auto cache = AssetCache::open((tmp.path / "c").string(), {1000, 10000});
  cache->append("A", 0, std::string(100, 'a'), 300);
  cache->append("A", 100, std::string(100, 'z'), 305);
  EXPECT_FALSE(cache->entry("A"));
  EXPECT_TRUE(fs::is_empty(tmp.path / "c"));
}

// A signed or tokenised URL can be long: its entry is found again after a
// restart like any other.
TEST(AssetCache, ALongKeyIsFoundAgainAfterAReopen) {
  testing::TempFolder tmp("asset_cache");
  const std::string dir = (tmp.path / "c").string();
  const std::string key = "https://h/a.mp3?token=" + std::string(20000, 't');
  AssetCache::open(dir, {1000, 10000})->append(key, 0, std::string(100, 'a'), 300);
  auto again = AssetCache::open(dir, {1000, 10000});
  ASSERT_TRUE(again->entry(key));
  EXPECT_EQ(again->entry(key)->cachedBytes, 100u);
  EXPECT_EQ(again->entry(key)->totalLength, 300);
}

// A sidecar cut short (a full disk) is not left to be read back after a
// reopen as the entry's length: its first digits would pass for the whole.
TEST(AssetCache, ASidecarCutShortIsNotReadBackAsTheEntrysLength) {
  testing::TempFolder tmp("asset_cache");
  const std::string dir = (tmp.path / "c").string();
  const std::string key = "https://h/" + std::string(100, 'k') + ".mp3";
  auto cache = AssetCache::open(dir, {1000, 10000});
  // Room for the 10 data bytes and the key's line, not for the length's.
  ASSERT_TRUE(plat::testing::withFileSizeLimit(key.size() + 3,
                                               [&] { cache->append(key, 0, std::string(10, 'a'), 123456); }));
  ASSERT_TRUE(cache->entry(key));
  EXPECT_EQ(cache->entry(key)->totalLength, 123456);
  auto again = AssetCache::open(dir, {1000, 10000});
  if (auto entry = again->entry(key)) {
    EXPECT_EQ(entry->totalLength, 123456);
  }
}

// The sidecar's length is taken for where the resource ends (a stream of a
// known entry opens from the cache alone), so only a length line as the
// cache writes it, and not short of the bytes held, is believed.
TEST(AssetCache, ASidecarLengthThatIsNotWholeOrShortOfTheBytesHeldDropsTheEntry) {
  struct Case {
    const char* lengthLine;
    int64_t kept;  // the length read back; 0: the entry is dropped
  } cases[] = {
      {"300\n", 300}, {"-1\n", -1}, {"100\n", 100},  // as written
      {"30", 0},                                 // torn before its newline
      {"", 0},        {"\n", 0},      {"3x0\n", 0}, {"+300\n", 0}, {"300\n7", 0},
      {"99\n", 0},                               // short of the 100 bytes held
      {"99999999999999999999\n", 0},             // no 64-bit length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("length line \"") + c.lengthLine + "\"");
    testing::TempFolder tmp("asset_cache");
    const std::string dir = (tmp.path / "c").string();
    const std::string key = "https://h/a.m4a";
    AssetCache::open(dir, {1000, 10000})->append(key, 0, std::string(100, 'a'), -1);
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".meta") std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << key << "\n" << c.lengthLine;
    auto again = AssetCache::open(dir, {1000, 10000});
    if (c.kept != 0) {
      ASSERT_TRUE(again->entry(key));
      EXPECT_EQ(again->entry(key)->totalLength, c.kept);
      EXPECT_EQ(again->entry(key)->cachedBytes, 100u);
    } else {
      EXPECT_FALSE(again->entry(key));
      EXPECT_TRUE(fs::is_empty(dir));
    }
  }
}

// The data file of a new entry is written before its sidecar: a data file
// found without one is left from a write that never ended, and a new entry
// of its key starts from nothing, never after those bytes.
TEST(AssetCache, ANewEntryNeverContinuesADataFileLeftWithoutItsSidecar) {
  for (bool leftBeforeTheOpen : {true, false}) {
    SCOPED_TRACE(leftBeforeTheOpen ? "left before the open" : "left after the open");
    testing::TempFolder tmp("asset_cache");
    const std::string dir = (tmp.path / "c").string();
    std::shared_ptr<AssetCache> cache;
    if (!leftBeforeTheOpen) cache = AssetCache::open(dir, {1000, 10000});
    AssetCache::open(dir, {1000, 10000})->append("A", 0, std::string(100, 'o'), 300);
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".meta") fs::remove(e.path());
    if (leftBeforeTheOpen) {
      cache = AssetCache::open(dir, {1000, 10000});
      EXPECT_TRUE(fs::is_empty(dir)) << "the data file was kept";
    }
    EXPECT_FALSE(cache->entry("A"));
    const std::string fresh(300, 'n');
    cache->append("A", 0, fresh, 300);
    std::string back(300, '\0');
    ASSERT_EQ(cache->read("A", 0, back.data(), back.size()), 300u);
    EXPECT_EQ(back, fresh);
  }
}

// A data file that lost bytes under a live entry (removed or cut short
// from outside) no longer ends where the entry does: what comes next must not
// land at the wrong place in it and be served as the bytes there.
TEST(AssetCache, BytesNeverContinueADataFileThatLostPartOfTheEntry) {
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "data file removed" : "data file cut short");
    testing::TempFolder tmp("asset_cache");
    const std::string dir = (tmp.path / "c").string();
    auto cache = AssetCache::open(dir, {1000, 10000});
    cache->append("A", 0, std::string(100, 'a'), 300);
    for (auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".data") continue;
      if (removed) fs::remove(e.path());
      else fs::resize_file(e.path(), 40);
    }
    cache->append("A", 100, std::string(100, 'b'), 300);
    std::string back(300, '\0');
    const size_t got = cache->read("A", 0, back.data(), back.size());
    EXPECT_EQ(back.substr(0, got).find('b'), std::string::npos) << back.substr(0, got);
    EXPECT_FALSE(cache->entry("A"));
  }
}

// After a restart the entries written least recently go first, as before it.
TEST(AssetCache, EvictionAfterAReopenRemovesTheEntriesWrittenLeastRecently) {
  testing::TempFolder tmp("asset_cache");
  const std::string dir = (tmp.path / "c").string();
  constexpr int kEntries = 12;
  AssetCache::Limits limits{100, 100 * kEntries};
  {
    auto cache = AssetCache::open(dir, limits);
    for (int i = 0; i < kEntries; ++i) cache->append("http://h/" + std::to_string(i), 0, std::string(100, 'x'), 100);
  }
  // Data file times in the order the entries were written (one write each).
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".meta") continue;
    std::string key;
    std::ifstream meta(e.path());
    std::getline(meta, key);
    int i = std::stoi(key.substr(key.rfind('/') + 1));
    fs::path data = e.path();
    data.replace_extension(".data");
    fs::last_write_time(data, fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
  }
  auto cache = AssetCache::open(dir, limits);
  ASSERT_EQ(cache->totalBytes(), uint64_t(100 * kEntries));
  for (int i = 0; i < 3; ++i) cache->append("http://h/new" + std::to_string(i), 0, std::string(100, 'y'), 100);
  for (int i = 0; i < kEntries; ++i)
    EXPECT_EQ(cache->entry("http://h/" + std::to_string(i)).has_value(), i >= 3) << "entry " << i;
}

}  // namespace
}  // namespace plat::media
