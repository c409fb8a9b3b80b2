#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageStore.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/app/Application.h"
#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/image/Codec.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

namespace fs = std::filesystem;
using plat::image::Image;
using plat::image::ImageRef;

namespace {

ImageRef solid(int w, int h, double r, double g, double b) {
  plat::image::Bitmap bitmap = *plat::image::Bitmap::make(w, h);
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  return Image::make(bitmap);
}

class RWImageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::path(testing::TempDir()) / ("rwimagestore-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base);
    store = RWImageStore::create<RWImageStore>("Test", base.string(), 100);
    folder = base / "RWImageStore-Test";
  }
  void TearDown() override {
    store.reset();
    fs::remove_all(base);
  }
  std::vector<std::string> files() {
    store->diskCache().waitForWritesForTesting();
    std::vector<std::string> names = *store->diskCache().allFiles();
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path base, folder;
  std::shared_ptr<RWImageStore> store;
};

TEST(RWImageStoreBudget, FollowsPhysicalMemory) {
  EXPECT_EQ(RWImageStore::memorySizeForPhysicalMemory(999'999'999), 33'554'432u);
  EXPECT_EQ(RWImageStore::memorySizeForPhysicalMemory(1'000'000'000), 67'108'864u);
  EXPECT_EQ(RWImageStore::keyForSize({300, 300}, "abc"), "abc-{300.000000,300.000000}");
}

// No folder for the store (the application's own folders are not there):
// images stay in memory, and nothing goes to the root of the file system.
TEST(RWImageStoreWithoutAFolder, KeepsImagesInMemoryOnly) {
  auto store = RWImageStore::create<RWImageStore>("Test", "", 100);
  EXPECT_EQ(store->diskCache().basePath(), "");
  EXPECT_EQ(store->diskCache().pathForKey("k"), std::nullopt);
  store->addImage(solid(10, 10, 1, 0, 0), "k");
  store->diskCache().waitForWritesForTesting();
  EXPECT_NE(store->imageForKey("k"), nullptr);
  EXPECT_FALSE(store->diskCache().hasItemForKey("k"));
  EXPECT_TRUE(store->isEmpty());
  store->clearCache();
  EXPECT_EQ(store->imageForKey("k"), nullptr);
  EXPECT_EQ(RWBaseDiskCache::folderIn("", "RWBaseDiskCache"), "");
  EXPECT_EQ(RWBaseDiskCache::folderIn("/caches", "RWBaseDiskCache"), "/caches/RWBaseDiskCache");
}

TEST_F(RWImageStoreTest, MemoryFirstThenDiskAsOneJpegPerKey) {
  auto image = solid(60, 40, 1, 0, 0);
  store->addImage(image, "abc");
  EXPECT_EQ(store->imageForKey("abc"), image) << "from memory";
  EXPECT_EQ(store->memoryCache().totalCost(), image->bitmap().byteCount());
  EXPECT_EQ(files(), (std::vector<std::string>{"abc.jpg"}));
  EXPECT_EQ(store->memoryCache().name(), "RWImageStore-Test");

  // A memory warning empties the memory layer; the file stays.
  plat::LocalNotificationCenter::shared().post(plat::app::Application::kDidReceiveMemoryWarningNotification);
  EXPECT_EQ(store->memoryCache().count(), 0u);
  ImageRef back = store->imageForKey("abc");
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, image);
  EXPECT_EQ(back->size(), (VQSize{60, 40}));
  EXPECT_EQ(back->scale(), 1.0);
  EXPECT_EQ(store->memoryCache().count(), 1u) << "a disk hit fills memory";
  EXPECT_TRUE(store->hasItemForKey("abc"));
  EXPECT_FALSE(store->isEmpty());
  EXPECT_EQ(store->imageForKey(""), nullptr);
  EXPECT_EQ(store->imageForKey("missing"), nullptr);

  // Adding over an existing file writes nothing but still fills memory.
  store->memoryWarning();
  auto blue = solid(60, 40, 0, 0, 1);
  store->addImage(blue, "abc");
  EXPECT_EQ(store->imageForKey("abc"), blue);
  store->memoryWarning();
  uint32_t pixel = store->imageForKey("abc")->bitmap().pixelARGB(5, 5);
  EXPECT_GT((pixel >> 16) & 0xFF, 0xF0u) << "still the red file";
  EXPECT_LT(pixel & 0xFF, 0x10u);
}

TEST_F(RWImageStoreTest, SizeVariantsAreMadeOnceAndNeverEnlarge) {
  auto image = solid(80, 40, 0, 1, 0);
  store->addImage(image, "art");
  EXPECT_EQ(store->imageForKeySize("art", {100, 20}), image) << "wider than the image";
  EXPECT_FALSE(store->hasItemForKeySize("art", {100, 20}));

  ImageRef variant = store->imageForKeySize("art", {40, 40});
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->size(), (VQSize{40, 20}));
  EXPECT_EQ(store->imageInMemoryForKeySize("art", {40, 40}), variant);
  EXPECT_EQ(store->imageForKeySize("art", {40, 40}), variant) << "found, not made again";
  EXPECT_EQ(files(), (std::vector<std::string>{"art-%7B40.000000%2C40.000000%7D.jpg", "art.jpg"}));
  store->memoryWarning();
  ImageRef fromDisk = store->imageForKeySize("art", {40, 40});
  ASSERT_NE(fromDisk, nullptr);
  EXPECT_EQ(fromDisk->size(), (VQSize{40, 20}));
  EXPECT_EQ(store->imageForKeySize("art", {0, 40}), nullptr);
}

// The look-ups off the caller's thread answer on the main queue with the image (or none) and the key asked for.
TEST_F(RWImageStoreTest, AsynchronousLookUpsAnswerOnTheMainQueueWithTheKey) {
  auto image = solid(80, 40, 0, 1, 0);
  store->asyncAddImage(image, "art");
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return store->hasItemForKey("art"); }, std::chrono::seconds(60)));
  store->diskCache().waitForWritesForTesting();
  struct Answer {
    ImageRef image;
    std::string key;
    bool onMain = false;
  };
  std::vector<Answer> answers;
  auto record = [&](ImageRef found, const std::string& key) {
    answers.push_back({std::move(found), key, plat::SerialQueue::main()->isCurrent()});
  };
  store->asyncImageForKey("art", record);
  store->asyncImageForKey("none", record);
  store->asyncImageForKeySize("art", {40, 40}, 1, record);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answers.size() == 3; }, std::chrono::seconds(60)));
  std::sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) {
    return a.key != b.key ? a.key < b.key : (a.image ? a.image->size().width : 0) < (b.image ? b.image->size().width : 0);
  });
  EXPECT_EQ(answers[0].key, "art");
  ASSERT_NE(answers[0].image, nullptr);
  EXPECT_EQ(answers[0].image->size(), (VQSize{40, 20}));
  EXPECT_EQ(answers[1].key, "art");
  EXPECT_EQ(answers[1].image, image);
  EXPECT_EQ(answers[2].key, "none");
  EXPECT_EQ(answers[2].image, nullptr);
  for (const auto& a : answers) EXPECT_TRUE(a.onMain) << a.key;

  // Whoever asked is answered even when the store is let go meanwhile.
  answers.clear();
  store->asyncImageForKey("art", record);
  store.reset();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answers.size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(answers[0].key, "art");
}

TEST_F(RWImageStoreTest, AnOversizedImagePassesThroughItsRawFile) {
  auto big = solid(101, 50, 0, 0, 1);
  EXPECT_TRUE(store->diskCache().addImage(big, "big"));
  store->memoryWarning();
  store->addImage(solid(101, 50, 0, 0, 1), "big2");
  EXPECT_EQ(store->memoryCache().count(), 0u) << "an oversized image stays out of memory";
  EXPECT_EQ(files(), (std::vector<std::string>{"big.jpg", "big2.jpg"})) << "the raw files are gone";
  ImageRef down = store->imageForKey("big");
  ASSERT_NE(down, nullptr);
  EXPECT_LE(std::max(down->size().width, down->size().height), 100);
  EXPECT_GE(down->size().width, 99);
}

TEST_F(RWImageStoreTest, TheDownscaleCountsPixelsOnAHighScaleScreen) {
  plat::testing::ScopedPlatformRoot root;
  auto info = plat::Value::dictionary();
  info->setEntry("MainScreenScale", plat::Value::float64(2.0));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Binary, bytes));
  const std::string infoPath = root.path(plat::device::kInfoPath);
  fs::create_directories(fs::path(infoPath).parent_path());
  ASSERT_TRUE(plat::files::writeAtomically(infoPath, bytes.data(), bytes.size(), 0644).ok());

  EXPECT_TRUE(store->diskCache().addImage(solid(101, 50, 0, 0, 1), "big"));
  store->diskCache().waitForWritesForTesting();
  auto file = plat::files::readAll((folder / "big.jpg").string());
  ASSERT_TRUE(file.ok());
  auto pixels = plat::image::measure(file->data(), file->size());
  ASSERT_TRUE(pixels.ok());
  EXPECT_LE(std::max(pixels->width, pixels->height), 100) << "never more pixels than the limit";
  EXPECT_GE(pixels->width, 99);
  auto decoded = plat::image::decodeJpeg(file->data(), file->size());
  ASSERT_TRUE(decoded.ok());
  EXPECT_GT(decoded->pixelARGB(pixels->width / 2, pixels->height / 2) & 0xff, 200u) << "the picture itself";
}

// The longer side reaches the limit itself: 641 pixels decode reduced to 161,
// and 161 * (100 / 161) falls just short of 100 in doubles.
TEST_F(RWImageStoreTest, TheDownscaleReachesTheLimitExactly) {
  EXPECT_TRUE(store->diskCache().addImage(solid(641, 50, 0, 0, 1), "big"));
  store->diskCache().waitForWritesForTesting();
  auto file = plat::files::readAll((folder / "big.jpg").string());
  ASSERT_TRUE(file.ok());
  auto pixels = plat::image::measure(file->data(), file->size());
  ASSERT_TRUE(pixels.ok());
  EXPECT_EQ(pixels->width, 100);
  EXPECT_EQ(pixels->height, 8);
}

TEST_F(RWImageStoreTest, AFailedDownscaleStillRemovesTheRawFile) {
  // The key's own file cannot be written: a folder stands in its place.
  fs::create_directories(folder / "big.jpg");
  EXPECT_TRUE(store->diskCache().addImage(solid(101, 50, 0, 0, 1), "big"));
  store->diskCache().waitForWritesForTesting();
  EXPECT_FALSE(fs::exists(folder / "big-raw.jpg")) << "the raw file is gone, the image lost";
  // So the key takes a later image.
  fs::remove(folder / "big.jpg");
  EXPECT_TRUE(store->diskCache().addImage(solid(101, 50, 0, 0, 1), "big"));
  EXPECT_EQ(files(), std::vector<std::string>{"big.jpg"});
}

// A run that ended between writing the raw file and its downscale left the raw
// file alone in the folder: the next run's image for the key is stored.
TEST_F(RWImageStoreTest, ARawFileLeftByAnEndedRunDoesNotRefuseTheKey) {
  auto left = plat::image::encodeJpeg(solid(101, 50, 0, 0, 1)->bitmap(), 90);
  ASSERT_TRUE(left.ok());
  ASSERT_TRUE(plat::files::writeAtomically((folder / "big-raw.jpg").string(), left->data(), left->size(), 0644).ok());
  store = RWImageStore::create<RWImageStore>("Test", base.string(), 100);  // the next run

  EXPECT_TRUE(store->diskCache().addImage(solid(101, 50, 0, 0, 1), "big"));
  EXPECT_EQ(files(), std::vector<std::string>{"big.jpg"});
  EXPECT_NE(store->diskCache().imageForKey("big"), nullptr);
}

// A cached file that does not decode (cut short, overwritten) is removed at
// its first read: kept, it would refuse every later add of the key and the
// artwork would never come back.
TEST_F(RWImageStoreTest, AnUnreadableFileIsRemovedSoTheKeyTakesANewImage) {
  auto image = solid(60, 40, 1, 0, 0);
  store->diskCache().addImage(image, "art");
  ASSERT_EQ(files(), std::vector<std::string>{"art.jpg"});
  auto jpeg = plat::files::readAll((folder / "art.jpg").string());
  ASSERT_TRUE(jpeg.ok());
  const std::vector<std::vector<uint8_t>> damaged = {
      std::vector<uint8_t>(jpeg->begin(), jpeg->begin() + 4),  // cut short
      std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'},
  };
  for (const auto& bytes : damaged) {
    ASSERT_TRUE(plat::files::writeAtomically((folder / "art.jpg").string(), bytes.data(), bytes.size(), 0644).ok());
    EXPECT_EQ(store->diskCache().imageForKey("art"), nullptr);
    EXPECT_FALSE(fs::exists(folder / "art.jpg"));
    EXPECT_FALSE(store->hasItemForKey("art"));
    store->diskCache().addImage(image, "art");
    EXPECT_EQ(files(), std::vector<std::string>{"art.jpg"});
    ImageRef back = store->diskCache().imageForKey("art");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), (VQSize{60, 40}));
  }
}

TEST_F(RWImageStoreTest, TheDownscaleTurnsTheFileUpright) {
  // A 40 x 20 JPEG marked "rotate 90 degrees clockwise" (EXIF 6).
  auto jpeg = *plat::image::encodeJpeg(solid(40, 20, 1, 1, 0)->bitmap(), 90);
  std::vector<uint8_t> tagged = {0xFF, 0xD8, 0xFF, 0xE1, 0, 30, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0};
  tagged.insert(tagged.end(), jpeg.begin() + 2, jpeg.end());
  ASSERT_TRUE(plat::files::writeAtomically((folder / "turned-raw.jpg").string(), tagged.data(), tagged.size(), 0644).ok());
  ImageRef upright = store->diskCache().resizeImageForKey("turned-raw", 10);
  ASSERT_NE(upright, nullptr);
  EXPECT_EQ(upright->size(), (VQSize{5, 10}));
  EXPECT_EQ(store->diskCache().resizeImageForKey("turned-raw", 0.5), nullptr);
  EXPECT_EQ(store->diskCache().resizeImageForKey("absent", 10), nullptr);
}

TEST_F(RWImageStoreTest, ALongKeyIsStoredUnderAShortStableName) {
  // Artwork URLs of 300 bytes, whose escaped names no file may have; two of
  // them differ only past what a short name keeps.
  const std::string head = "https://cdn.example.com/art/" + std::string(260, 'a');
  const std::string red = head + "?v=1&x=red", red2 = head + "?v=2&x=red", other = "https://cdn.example.org/" + head;
  ASSERT_EQ(red.size(), 298u);
  store->addImage(solid(10, 10, 1, 0, 0), red);
  store->addImage(solid(10, 10, 0, 0, 1), red2);
  store->addImage(solid(101, 50, 0, 1, 0), other);  // oversized: through its raw file
  ASSERT_EQ(files().size(), 3u) << "the raw file is gone too";
  for (const std::string& name : files()) EXPECT_LE(name.size(), RWBaseDiskCache::kMaxFileNameLength) << name;
  EXPECT_NE(*store->diskCache().pathForKey(red), *store->diskCache().pathForKey(red2));

  store->memoryWarning();
  ASSERT_NE(store->imageForKey(red), nullptr) << "read back from its file";
  EXPECT_GT((store->imageForKey(red)->bitmap().pixelARGB(5, 5) >> 16) & 0xFF, 0xF0u);
  ASSERT_NE(store->imageForKey(red2), nullptr);
  EXPECT_GT(store->imageForKey(red2)->bitmap().pixelARGB(5, 5) & 0xFF, 0xF0u) << "each key its own file";
  ASSERT_NE(store->imageForKey(other), nullptr);
  EXPECT_LE(store->imageForKey(other)->size().width, 100);
  ASSERT_NE(store->imageForKeySize(red, {5, 5}), nullptr);
  store->diskCache().waitForWritesForTesting();
  store->memoryWarning();
  EXPECT_TRUE(store->hasItemForKeySize(red, {5, 5})) << "the size variant is on disk";

  store->removeItemForKey(red2);
  EXPECT_FALSE(store->hasItemForKey(red2));
  store->removeItemsWithPrefx(red);
  EXPECT_FALSE(store->hasItemForKey(red));
  EXPECT_FALSE(store->hasItemForKeySize(red, {5, 5}));
  EXPECT_TRUE(store->hasItemForKey(other));
  EXPECT_EQ(files().size(), 1u);

  // Names that fit stay as they were; a cut never splits an escape.
  struct Case {
    std::string key;
    std::string name;  // empty: a short name
  } cases[] = {{std::string(229, 'k'), std::string(229, 'k') + ".jpg"},
               {std::string(230, 'k'), ""},
               {std::string(300, '/'), ""},
               {"kk" + std::string(300, '/'), ""}};
  for (const Case& c : cases) {
    const std::string name = fs::path(*store->diskCache().pathForKey(c.key)).filename().string();
    if (!c.name.empty()) {
      EXPECT_EQ(name, c.name);
      continue;
    }
    EXPECT_LE(name.size(), RWBaseDiskCache::kMaxFileNameLength) << c.key;
    EXPECT_TRUE(name.ends_with(".jpg")) << name;
    const std::string kept = name.substr(0, name.find("%~"));
    ASSERT_NE(kept.size(), name.size()) << name;
    EXPECT_TRUE(StringRWAdditions::stringWithPercentEscape(c.key).starts_with(kept)) << name;
    EXPECT_EQ(kept.find('%', kept.size() < 2 ? 0 : kept.size() - 2), std::string::npos) << name;
  }
}

// A removal asked for after an add answers for that add too: the add's file,
// written later on the worker, must not bring the artwork back (a deleted
// podcast's artwork, or the old picture where a new one would be refused).
TEST_F(RWImageStoreTest, ARemovalIsNotUndoneByAWriteStillQueued) {
  const auto key = [](int i) { return std::string("k").append(std::to_string(i)); };
  const std::function<void()> removals[] = {
      [&] { store->removeItemsWithPrefx("k"); },
      [&] {
        for (int i = 0; i < 20; ++i) store->removeItemForKey(key(i));
        store->removeItemForKey("kbig");
      },
      [&] { store->clearCache(); },
  };
  for (const auto& remove : removals) {
    // Enough writes queued that the last ones are still waiting.
    for (int i = 0; i < 20; ++i) store->addImage(solid(100, 100, 1, 0, 0), key(i));
    store->addImage(solid(101, 50, 0, 0, 1), "kbig");  // oversized: through its raw file
    remove();
    EXPECT_FALSE(store->hasItemForKey("k19"));
    EXPECT_EQ(files(), std::vector<std::string>{}) << "nothing came back";
    store->clearCache();
  }
}

TEST_F(RWImageStoreTest, EscapedNamesStayInTheFolder) {
  store->addImage(solid(10, 10, 1, 0, 0), "a/b:c");
  store->addImage(solid(10, 10, 1, 0, 0), "a/other");
  store->addImage(solid(10, 10, 1, 0, 0), "zz");
  EXPECT_EQ(files(), (std::vector<std::string>{"a%2Fb%3Ac.jpg", "a%2Fother.jpg", "zz.jpg"}));
  store->removeItemsWithPrefx("a/b");
  EXPECT_EQ(files(), (std::vector<std::string>{"a%2Fother.jpg", "zz.jpg"}));
  EXPECT_FALSE(store->hasItemForKey("a/b:c"));
  EXPECT_TRUE(store->hasItemForKey("a/other"));
  store->removeItemForKey("zz");
  EXPECT_EQ(files(), (std::vector<std::string>{"a%2Fother.jpg"}));

  RWBaseDiskCache plain((base / "plain").string());
  for (const char* key : {"", ".", ".."}) EXPECT_EQ(plain.pathForKey(key), std::nullopt) << key;
  EXPECT_EQ(plain.pathForKey("../x"), (base / "plain" / "..%2Fx").string());

  store->clearCache();
  EXPECT_TRUE(store->isEmpty());
  EXPECT_TRUE(fs::is_directory(folder));
  // A folder that cannot be listed reads as empty.
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "not a folder";
  EXPECT_TRUE(store->isEmpty());
}

// A key may be a private feed's artwork URL: the cache's log lines name it
// without its user, password and query values.
TEST_F(RWImageStoreTest, KeysAreLoggedWithoutTheSecretsOfAnArtworkURL) {
  const std::string key = "https://listener:hunter2@127.0.0.1/art.png?token=s3cr3t";
  std::string logged;
  {
    rw_testing::StdoutCapture caught((base / "log").string());
    EXPECT_TRUE(store->diskCache().addImage(solid(101, 50, 0, 0, 1), key));  // oversized
    store->diskCache().waitForWritesForTesting();
    EXPECT_FALSE(store->diskCache().addImage(solid(10, 10, 1, 0, 0), key));  // already there
    // A write that fails: the error names the file, whose name is the key.
    fs::remove_all(folder);
    std::ofstream(folder.string()) << "not a folder";
    store->diskCache().addImage(solid(10, 10, 1, 0, 0), key);
    store->diskCache().waitForWritesForTesting();
    logged = caught.text();
  }
  EXPECT_NE(logged.find("larger than max size"), std::string::npos) << logged;
  EXPECT_NE(logged.find("since it already exists"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Could not write the image"), std::string::npos) << logged;
  EXPECT_NE(logged.find("https://127.0.0.1/art.png?token="), std::string::npos) << logged;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;
}

}  // namespace
