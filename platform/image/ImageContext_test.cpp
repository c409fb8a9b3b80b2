#include "platform/image/ImageContext.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/device/Hardware.h"

namespace plat::image {
namespace {

TEST(ImageContextTest, ContextsStackPerThreadAndGiveTheirPixels) {
  EXPECT_EQ(ImageContext::current(), nullptr);
  EXPECT_EQ(ImageContext::imageFromCurrent(), nullptr);
  EXPECT_FALSE(ImageContext::begin({0, 4}, false, 1));
  EXPECT_FALSE(ImageContext::begin({4, 4}, false, -1));
  EXPECT_EQ(ImageContext::current(), nullptr);

  ASSERT_TRUE(ImageContext::begin({2.5, 2}, true, 2));  // opaque: black, 5 x 4 pixels
  cairo_t* outer = ImageContext::current();
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(ImageContext::begin({3, 3}, false, 0));  // the main screen's scale
  EXPECT_NE(ImageContext::current(), outer);
  EXPECT_EQ(ImageContext::currentScale(), device::mainScreenScale());
  ImageContext::end();
  EXPECT_EQ(ImageContext::current(), outer);

  // Drawing is in points: one point is two pixels here.
  cairo_set_source_rgb(outer, 1, 0, 0);
  cairo_rectangle(outer, 0, 0, 1, 1);
  cairo_fill(outer);
  ImageRef first = ImageContext::imageFromCurrent();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pixelWidth(), 5);
  EXPECT_EQ(first->pixelHeight(), 4);
  EXPECT_EQ(first->scale(), 2);
  EXPECT_EQ(first->bitmap().pixelARGB(1, 1), 0xFFFF0000u);
  EXPECT_EQ(first->bitmap().pixelARGB(2, 2), 0xFF000000u);
  // The image is a copy: drawing goes on without changing it.
  cairo_paint(outer);
  EXPECT_EQ(first->bitmap().pixelARGB(2, 2), 0xFF000000u);
  ImageRef last = ImageContext::takeImageAndEnd(2, Orientation::kDown);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->bitmap().pixelARGB(2, 2), 0xFFFF0000u);
  EXPECT_EQ(last->orientation(), Orientation::kDown);
  EXPECT_EQ(ImageContext::current(), nullptr);
  ImageContext::end();  // nothing to end
}

}  // namespace
}  // namespace plat::image
