/*
 * Puts generated bitmaps into a store of its own under the temporary directory and checks the size
 * that comes back. The process id in the folder name keeps parallel runs apart.
 */
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(BWImageStore, ABannerIsFittedBeforeItIsSquared) {
  fs::path base = fs::path(testing::TempDir()) / ("bwimagestore-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  {
    // The store lives in an inner block so that it is destroyed before its folder is removed.
    auto store = RWImageStore::create<BWImageStore>("Test", base.string());
    EXPECT_EQ(store->diskCache().maxImageSize(), 3000);
    // 2 x 9000 would square to 81 megapixels; fitted first it is 3000 x 3000.
    auto banner = plat::image::Image::make(*plat::image::Bitmap::make(2, 9000));
    store->addImage(banner, "banner");
    auto stored = store->imageForKey("banner");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), (VQSize{3000, 3000}));
    auto small = plat::image::Image::make(*plat::image::Bitmap::make(30, 10));
    // Below the limit nothing is scaled: 30 x 10 only grows to a square of its longer side.
    store->addImage(small, "small");
    EXPECT_EQ(store->imageForKey("small")->size(), (VQSize{30, 30}));
  }
  fs::remove_all(base);
}

// 4177 * (3000 / 4177) falls just short of 3000 in doubles.
TEST(BWImageStore, AFittedImageReachesTheLargestSizeExactly) {
  fs::path base = fs::path(testing::TempDir()) / ("bwimagestore-fit-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  {
    auto store = RWImageStore::create<BWImageStore>("Test", base.string());
    store->addImage(plat::image::Image::make(*plat::image::Bitmap::make(4177, 10)), "wide");
    auto stored = store->imageForKey("wide");
    ASSERT_NE(stored, nullptr);
    // The comparison is exact, so a side even a fraction short of 3000 fails.
    EXPECT_EQ(stored->size(), (VQSize{3000, 3000}));
  }
  fs::remove_all(base);
}

}  // namespace
