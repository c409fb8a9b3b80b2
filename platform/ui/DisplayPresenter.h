// plat::ui::DisplayPresenter: the main screen on a display, through an SDL2
// window, when the machine has one.
//
// start() opens a window showing the 1920 x 1080 canvas (scaled to the
// window, its aspect kept) when a display is configured (DISPLAY or
// WAYLAND_DISPLAY) and SDL starts; otherwise the program stays headless,
// which it logs once. Tests and CI have no display, so headless is the
// default. While shown, a main-queue timer at the display link's rate draws
// each new frame and turns keys into the remote's presses (Window::
// sendPress): the arrows, Return = Select, Escape = Menu, Space =
// Play/Pause. A press is the key's down and up, long when held
// Press::kLongPressSeconds; a key's repeats send nothing. Closing the window
// is the user quitting (the quit handler). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/ui/Press.h"

namespace plat::ui {

class DisplayPresenter {
 public:
  // True when the window is shown. Once; later calls answer the first's result.
  static bool start(std::function<void()> quit = {});
  static bool running();

  // The button of a key (SDL key code), nullopt for any other key.
  static std::optional<Press::Type> pressForKey(int32_t keycode);
  // A key's down or up at `now` (seconds), keys held in `down`: the press
  // made when a mapped key goes up; repeats and unmapped keys make none.
  static std::optional<Press> keyEvent(std::map<int32_t, double>& down, int32_t keycode, bool isDown, bool repeat,
                                       double now);
};

}  // namespace plat::ui
