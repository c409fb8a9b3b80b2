#include "platform/ui/Button.h"

#include <gtest/gtest.h>

#include "platform/image/Bitmap.h"
#include "platform/ui/LayerRenderer.h"

namespace plat::ui {
namespace {

image::ImageRef opaqueBlackSquare(int side) {
  auto bitmap = std::move(*image::Bitmap::make(side, side));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) bitmap.data()[y * bitmap.stride() + x * 4 + 3] = 0xFF;
  bitmap.markDirty();
  return image::Image::make(std::move(bitmap));
}

// A button draws a template image in its tint, set on it or inherited, and
// follows a change; a system button's title without a colour of its own is
// the tint too.
TEST(ButtonTemplate, TheImageAndASystemTitleTakeTheTint) {
  auto holder = View::make<View>(image::makeRect(0, 0, 10, 10));
  auto button = Button::buttonWithType(Button::kSystem);
  button->setImage(opaqueBlackSquare(10)->imageWithRenderingMode(image::RenderingMode::kAlwaysTemplate),
                   controlstate::kNormal, "square");
  button->setTitle("Go", controlstate::kNormal);
  button->setFrame(image::makeRect(0, 0, 10, 10));
  holder->addSubview(button);
  EXPECT_EQ(button->titleLabel()->textColor(), kDefaultTintColor);
  holder->setTintColor(image::Color{1, 0, 0, 1});
  EXPECT_EQ(button->titleLabel()->textColor(), (image::Color{1, 0, 0, 1}));
  // Drawn alone, the image fills the button.
  button->setTitle("", controlstate::kNormal);
  button->layoutIfNeeded();
  auto shot = LayerRenderer::renderToBitmap(*holder->layer(), {10, 10}, 1, 0);
  ASSERT_TRUE(shot.ok());
  EXPECT_EQ(shot->pixelRGBA(5, 5), 0xFF0000FFu);
  button->setTintColor(image::Color{0, 1, 0, 1});
  shot = LayerRenderer::renderToBitmap(*holder->layer(), {10, 10}, 1, 0);
  ASSERT_TRUE(shot.ok());
  EXPECT_EQ(shot->pixelRGBA(5, 5), 0xFF00FF00u);
  // A colour set for the title stays.
  button->setTitleColor({0, 0, 0, 1}, controlstate::kNormal);
  button->setTitle("Go", controlstate::kNormal);
  button->setTintColor(image::Color{0, 0, 1, 1});
  EXPECT_EQ(button->titleLabel()->textColor(), (image::Color{0, 0, 0, 1}));
}

}  // namespace
}  // namespace plat::ui
