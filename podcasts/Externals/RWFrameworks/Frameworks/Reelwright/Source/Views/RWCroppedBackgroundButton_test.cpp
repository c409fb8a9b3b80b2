/*
 * Draws an image with caps of distinct colours and reads pixels of the fitted backgrounds to see
 * which part of it ended up where. The first test takes one image through several widths and cap
 * settings; the second compares a state whose full-size image is kept with one whose image is not.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWCroppedBackgroundButton.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using namespace plat::ui;
using plat::image::makeRect;

// 40 x 10 points: a red left cap of 5, green middle, a blue right cap of 5.
plat::image::ImageRef capsImage() {
  auto bm = plat::image::Bitmap::make(40, 10);
  EXPECT_TRUE(bm.ok());
  cairo_t* cr = cairo_create(bm->surface());
  // The whole image is painted green first and the caps are drawn over its ends, which leaves
  // columns 5 to 34 as the middle.
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 5, 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 35, 0, 5, 10);
  cairo_fill(cr);
  cairo_destroy(cr);
  bm->flush();
  return plat::image::Image::make(*bm);
}

TEST(CroppedBackgroundButtonTest, BackgroundsKeepTheirCapsAtTheButtonsWidth) {
  const auto image = capsImage();
  auto button = std::make_shared<RWCroppedBackgroundButton>(makeRect(0, 0, 30, 10));
  button->setBackgroundImage(image, controlstate::kNormal);
  EXPECT_EQ(button->backgroundImageForState(controlstate::kNormal), image);  // no caps: unchanged
  button->setCapInsets({0, 5, 0, 5});
  auto narrow = button->backgroundImageForState(controlstate::kNormal);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->size().width, 30);
  // At width 30 the caps take columns 0 to 4 and 25 to 29, so 2 is red, 20 green and 27 blue.
  EXPECT_EQ(narrow->bitmap().pixelARGB(2, 5), 0xFFFF0000u);   // the left part of the image
  EXPECT_EQ(narrow->bitmap().pixelARGB(20, 5), 0xFF00FF00u);
  EXPECT_EQ(narrow->bitmap().pixelARGB(27, 5), 0xFF0000FFu);  // its right cap at the end
  EXPECT_EQ(button->normalImage(), image);  // the full-size one stays recorded

  // Only top or bottom: nothing changes.
  button->setCapInsets({3, 5, 7, 5});
  // The very same image object is expected, so no new fitting took place.
  EXPECT_EQ(button->backgroundImageForState(controlstate::kNormal), narrow);

  button->setFrame(makeRect(0, 0, 60, 10));
  auto wide = button->backgroundImageForState(controlstate::kNormal);
  EXPECT_EQ(wide->size().width, 60);
  EXPECT_EQ(wide->bitmap().pixelARGB(2, 5), 0xFFFF0000u);
  EXPECT_EQ(wide->bitmap().pixelARGB(45, 5), 0xFF00FF00u);  // the middle repeated
  // At width 60 the right cap has moved to columns 55 to 59.
  EXPECT_EQ(wide->bitmap().pixelARGB(57, 5), 0xFF0000FFu);

  // The two caps need 5 + 5 = 10 points; at 8 no image can hold them and the state ends up with
  // none.
  button->setFrame(makeRect(0, 0, 8, 10));  // narrower than both caps
  EXPECT_EQ(button->backgroundImageForState(controlstate::kNormal), nullptr);
}

TEST(CroppedBackgroundButtonTest, OtherStatesAreFittedOnceOnly) {
  auto button = std::make_shared<RWCroppedBackgroundButton>(makeRect(0, 0, 30, 10));
  button->setCapInsets({0, 5, 0, 5});
  button->setBackgroundImage(capsImage(), controlstate::kFocused);
  ASSERT_TRUE(button->backgroundImageForState(controlstate::kFocused));
  EXPECT_EQ(button->backgroundImageForState(controlstate::kFocused)->size().width, 30);
  button->setFrame(makeRect(0, 0, 50, 10));
  // The focused image was fitted at 30 when it was set and stays so, although the button is now 50
  // wide.
  EXPECT_EQ(button->backgroundImageForState(controlstate::kFocused)->size().width, 30);
  button->setBackgroundImage(capsImage(), controlstate::kHighlighted);
  // The highlighted image was set at width 50 and is kept in full size, so this change fits it
  // again, to 44.
  button->setFrame(makeRect(0, 0, 44, 10));
  EXPECT_EQ(button->backgroundImageForState(controlstate::kHighlighted)->size().width, 44);
}

}  // namespace
