/*
 * Checks the key mapping and the press timing by passing invented times to keyEvent(), so these
 * cases need neither window nor clock. The last case checks that start() declines when no display
 * is configured.
 */
#include "platform/ui/DisplayPresenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace plat::ui {
namespace {

TEST(DisplayPresenterKeys, TheDesignsKeysAreTheRemotesButtons) {
  const struct {
    int32_t key;
    std::optional<Press::Type> press;
  } table[] = {{SDLK_UP, Press::Type::kUp},           {SDLK_DOWN, Press::Type::kDown},
               {SDLK_LEFT, Press::Type::kLeft},       {SDLK_RIGHT, Press::Type::kRight},
               {SDLK_RETURN, Press::Type::kSelect},   {SDLK_ESCAPE, Press::Type::kMenu},
               {SDLK_SPACE, Press::Type::kPlayPause}, {SDLK_a, std::nullopt}};
  for (const auto& row : table) EXPECT_EQ(DisplayPresenter::pressForKey(row.key), row.press) << row.key;
}

TEST(DisplayPresenterKeys, APressIsTheDownAndUpHeldHalfASecondItIsLongAndRepeatsSendNothing) {
  std::map<int32_t, double> down;
  EXPECT_FALSE(DisplayPresenter::keyEvent(down, SDLK_RIGHT, true, false, 10.0));
  auto quick = DisplayPresenter::keyEvent(down, SDLK_RIGHT, false, false, 10.1);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->type, Press::Type::kRight);
  EXPECT_FALSE(quick->longPress);

  EXPECT_FALSE(DisplayPresenter::keyEvent(down, SDLK_RETURN, true, false, 20.0));
  // The repeat leaves the stored time at 20.0, so the up at 20.5 measures 0.5 seconds and is long;
  // counted from the repeat it would be 0.2.
  EXPECT_FALSE(DisplayPresenter::keyEvent(down, SDLK_RETURN, true, true, 20.3));  // the key's repeat
  auto held = DisplayPresenter::keyEvent(down, SDLK_RETURN, false, false, 20.5);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->longPress);
  // An up without its down, and a key that is no button, make nothing.
  EXPECT_FALSE(DisplayPresenter::keyEvent(down, SDLK_ESCAPE, false, false, 21));
  EXPECT_FALSE(DisplayPresenter::keyEvent(down, SDLK_a, true, false, 22));
  // Matched ups erase their entries, and the unmapped key is turned away before it is stored.
  EXPECT_TRUE(down.empty());
}

TEST(DisplayPresenterStart, WithoutADisplayTheScreenStaysHeadless) {
  // start() keeps its first answer for the process, so both variables must be gone before it is
  // first called.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(DisplayPresenter::start());
  EXPECT_FALSE(DisplayPresenter::running());
}

}  // namespace
}  // namespace plat::ui
