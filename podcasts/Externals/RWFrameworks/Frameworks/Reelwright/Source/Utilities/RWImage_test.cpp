#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device/DeviceInfo.h"
#include "platform/files/Files.h"
#include "platform/image/ImageContext.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"

namespace {

// A device on a current OS release: images use the toolkit's resizable form.
// (The library's own capped drawing for older releases is shown where the
// device reports no version, in the image additions' tests.)
class CurrentOSRoot : public plat::testing::PlatformRootEnvironment {
  void prepare() override {
    plat::ValueRef version = plat::Value::dictionary();
    version->setEntry(plat::device::kProductVersionKey, plat::Value::string("9.0"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*version, plat::plist::Format::Xml, bytes));
    const std::string path = plat::paths::map(plat::device::kSystemVersionPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new CurrentOSRoot);

using plat::image::Bitmap;
using plat::image::makeRect;

// Pixels in three bands: red caps of `cap` pixels on both sides, blue between.
Bitmap banded(int width, int height, int cap) {
  Bitmap b = *Bitmap::make(width, height);
  cairo_t* cr = cairo_create(b.surface());
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, cap, height);
  cairo_rectangle(cr, width - cap, 0, cap, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  b.flush();
  return b;
}

TEST(RWImage, PiecesAreCutInPixels) {
  // 30 pixels wide, a cap of 5 points at scale 2.
  auto rw = RWImage::initWithCGImage(banded(30, 4, 10), 5, 2, plat::image::Orientation::kUp);
  ASSERT_TRUE(rw);
  EXPECT_EQ(rw->capWidth(), 10);
  ASSERT_TRUE(rw->left() && rw->middle() && rw->right());
  EXPECT_EQ(rw->left()->pixelWidth(), 10);
  EXPECT_EQ(rw->middle()->pixelWidth(), 10);
  EXPECT_EQ(rw->right()->pixelWidth(), 10);
  EXPECT_EQ(rw->middle()->scale(), 2);
  EXPECT_EQ(rw->left()->bitmap().pixelARGB(0, 0), 0xFFFF0000u);
  EXPECT_EQ(rw->middle()->bitmap().pixelARGB(5, 0), 0xFF0000FFu);
  EXPECT_EQ(rw->right()->bitmap().pixelARGB(9, 0), 0xFFFF0000u);

  auto plain = RWImage::initWithCGImage(banded(30, 4, 10), 0, 1, plat::image::Orientation::kUp);
  EXPECT_FALSE(plain->left());
  EXPECT_FALSE(plain->right());
  EXPECT_EQ(plain->middle()->pixelWidth(), 30);
}

// The resizable form keeps its caps at their size and stretches the rest.
TEST(RWImage, ResizableDrawingKeepsTheCaps) {
  ASSERT_TRUE(isSystemVersion5OrLater());
  auto rw = std::make_shared<RWImage>(plat::image::Image::make(banded(12, 4, 3)));
  auto resizable = rw->stretchableImageWithLeftCapWidth(3, 0);
  ASSERT_TRUE(resizable);
  EXPECT_TRUE(resizable->isResizable());
  EXPECT_EQ(resizable->capInsets(), (RWEdgeInsets{0, 3, 0, 3}));
  ASSERT_TRUE(plat::image::ImageContext::begin({40, 4}, false, 1));
  resizable->drawInRect(makeRect(0, 0, 40, 4));
  auto out = plat::image::ImageContext::takeImageAndEnd(1);
  ASSERT_TRUE(out);
  const Bitmap& b = out->bitmap();
  for (int x : {0, 2, 37, 39}) EXPECT_EQ(b.pixelARGB(x, 1), 0xFFFF0000u) << x;
  for (int x : {4, 20, 35}) EXPECT_EQ(b.pixelARGB(x, 1), 0xFF0000FFu) << x;

  // Without caps it is stretched whole; without a context nothing happens.
  rw->drawInRect(makeRect(0, 0, 40, 4));
  ASSERT_TRUE(plat::image::ImageContext::begin({24, 4}, false, 1));
  rw->drawInRect(makeRect(0, 0, 24, 4));
  auto plain = plat::image::ImageContext::takeImageAndEnd(1);
  EXPECT_EQ(plain->bitmap().pixelARGB(3, 1), 0xFFFF0000u);
  EXPECT_EQ(plain->bitmap().pixelARGB(12, 1), 0xFF0000FFu);
}

}  // namespace
