// plat::ui::Window: the root view of a screen's tree. The main screen has
// exactly one (Screen::window()), filling it; window points are screen points.
//
// Its root controller's view fills it; presented controllers lie over it,
// the last presented on top (topViewController()). Input arrives here:
// sendPress() moves focus for the arrows (FocusEngine.h) and offers the
// other presses to the focused view's responder chain; a press no one
// handles goes to the unhandled-press handler (the application's remote
// commands). sendTouch() delivers a touch to the view it began in. Gesture
// recognizers see presses and touches first (GestureRecognizer.h).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Press.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace plat::ui {

class FocusEngine;
class GestureRecognizer;
class ViewController;

class Window : public View {
  PLAT_UI_CLASS(Window)
 public:
  explicit Window(image::Rect frame = {});
  ~Window() override;
  bool isKeyWindow() const { return key_; }
  void makeKeyAndVisible();

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);
  // The root's last presented controller, or the root.
  std::shared_ptr<ViewController> topViewController() const;

  FocusEngine& focusEngine() { return *focus_; }
  const FocusEngine& focusEngine() const { return *focus_; }

  struct PressResult {
    bool handled = false;
    bool focusMoved = false;
  };
  PressResult sendPress(const Press& press);
  using UnhandledPressHandler = std::function<void(const Press&)>;
  void setUnhandledPressHandler(UnhandledPressHandler handler) { unhandled_ = std::move(handler); }

  // The view the touch went to (the one it began in), or nullptr.
  ViewRef sendTouch(const Touch& touch);

  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;

  // The view typed text goes to (a text field being edited), or nullptr.
  ViewRef firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(const ViewRef& view) { firstResponder_ = view; }

 private:
  std::weak_ptr<View> firstResponder_;
  bool key_ = false;
  std::shared_ptr<ViewController> root_;
  std::unique_ptr<FocusEngine> focus_;
  UnhandledPressHandler unhandled_;
  std::weak_ptr<View> touched_;
  std::vector<std::weak_ptr<GestureRecognizer>> touchRecognizers_;
  bool touchCancelled_ = false;
};

}  // namespace plat::ui
