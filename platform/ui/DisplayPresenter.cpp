/*
 * Shows the main screen's bitmap in an SDL window and turns the window's key events into presses.
 * start() builds the window, renderer and texture, publishes them through one file-wide pointer
 * and queues poll() on the main queue. Each poll() drains the waiting events, draws if the frame
 * count has moved, and queues itself again. Key handling keeps its state in a map passed in by the
 * caller, so it also works without a window.
 */
#include "platform/ui/DisplayPresenter.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dispatch/SerialQueue.h"
#include "platform/syslog/Syslog.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

namespace {

struct Shown {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // No frame count starts at this value, so the first poll draws even when no frame has run yet.
  unsigned long drawnFrame = ~0ul;
  std::map<int32_t, double> down;
  std::function<void()> quit;
};

// Null until start() has succeeded in full; poll() dereferences it without a check.
Shown* shown = nullptr;

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

void draw(Shown& s) {
  auto bitmap = Screen::main().snapshot();
  if (!bitmap.ok()) return;
  bitmap->flush();
  // A null rectangle updates the whole texture, so the snapshot must have the pixel size start()
  // gave the texture.
  SDL_UpdateTexture(s.texture, nullptr, bitmap->data(), bitmap->stride());
  SDL_RenderClear(s.renderer);
  SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
  SDL_RenderPresent(s.renderer);
}

void poll() {
  Shown& s = *shown;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      if (s.quit) s.quit();
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      if (auto press = DisplayPresenter::keyEvent(s.down, e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                                                  UIClock::now()))
        Screen::main().window()->sendPress(*press);
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
      // The window's content may be lost although no frame ran; resetting the count forces a
      // redraw below.
      s.drawnFrame = ~0ul;
    }
  }
  if (DisplayLink::frameCount() != s.drawnFrame) {
    s.drawnFrame = DisplayLink::frameCount();
    draw(s);
  }
  // Queued after the work is done, so passes do not overlap; a slow draw only delays the next one.
  SerialQueue::main()->after(std::chrono::microseconds(16667), poll);
}

}  // namespace

std::optional<Press::Type> DisplayPresenter::pressForKey(int32_t keycode) {
  switch (keycode) {
    case SDLK_UP: return Press::Type::kUp;
    case SDLK_DOWN: return Press::Type::kDown;
    case SDLK_LEFT: return Press::Type::kLeft;
    case SDLK_RIGHT: return Press::Type::kRight;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Press::Type::kSelect;
    case SDLK_ESCAPE: return Press::Type::kMenu;
    case SDLK_SPACE: return Press::Type::kPlayPause;
    default: return std::nullopt;
  }
}

std::optional<Press> DisplayPresenter::keyEvent(std::map<int32_t, double>& down, int32_t keycode, bool isDown,
                                                bool repeat, double now) {
  auto type = pressForKey(keycode);
  if (!type || repeat) return std::nullopt;
  if (isDown) {
    down.emplace(keycode, now);  // a second down without an up keeps the first
    return std::nullopt;
  }
  auto it = down.find(keycode);
  if (it == down.end()) return std::nullopt;  // an up whose down came before we listened
  const bool held = now - it->second >= Press::kLongPressSeconds;
  // Without the erase, emplace() would keep this old time at the next down, and a quick tap would
  // count as long.
  down.erase(it);
  return Press{*type, held};
}

bool DisplayPresenter::start(std::function<void()> quit) {
  // The static's initialiser runs once per process, so the quit handler of a later call is
  // ignored.
  static const bool started = [&quit] {
    if (!hasDisplay()) {
      syslog::write(syslog::kNotice, "No display: the screen is headless\n");
      return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      syslog::write(syslog::kWarning, std::string("SDL cannot start (") + SDL_GetError() + "): the screen is headless\n");
      return false;
    }
    auto s = std::make_unique<Shown>();
    const image::Rect b = Screen::main().bounds();
    // The texture is in pixels (points times scale), while the window is opened in points; the
    // logical size below maps one to the other.
    const int w = int(b.size.width * Screen::main().scale()), h = int(b.size.height * Screen::main().scale());
    s->window = SDL_CreateWindow("podcasts", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(b.size.width),
                                 int(b.size.height), SDL_WINDOW_RESIZABLE);
    if (s->window) s->renderer = SDL_CreateRenderer(s->window, -1, 0);
    if (s->renderer) {
      SDL_RenderSetLogicalSize(s->renderer, w, h);
      s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    }
    // Each step above runs only if the one before it worked, so this one test covers window,
    // renderer and texture.
    if (!s->texture) {
      syslog::write(syslog::kWarning, std::string("SDL cannot show a window (") + SDL_GetError() + "): the screen is headless\n");
      if (s->renderer) SDL_DestroyRenderer(s->renderer);
      if (s->window) SDL_DestroyWindow(s->window);
      SDL_Quit();
      return false;
    }
    s->quit = std::move(quit);
    shown = s.release();  // lives as long as the process
    // Queued only after the pointer is set, because poll() reads it at once.
    SerialQueue::main()->async(poll);
    return true;
  }();
  return started;
}

bool DisplayPresenter::running() { return shown != nullptr; }

}  // namespace plat::ui
