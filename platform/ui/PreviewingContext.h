// plat::ui::PreviewingContext: previews of what lies under a pointer held
// still on a source view, for screens written for pressure touches.
//
// - A touch on the source view that stays within kSlop points of where it
//   began until kHoldSeconds have passed (read from the touches' own
//   timestamps, so nothing waits on a clock) asks the delegate for a preview
//   at that location in the source view's coordinates. A preview given is
//   held (preview()) and the touch goes no further; none leaves the touch
//   to the views.
// - While a preview is held, the next tap on the source view commits it:
//   the delegate is told with the preview, which the context lets go first.
//   A touch that is no tap drops the preview without committing.
// - The delegate is held weakly; unregister() removes the context from its
//   source view, as the view's going does.
// Usage:
//   context_ = PreviewingContext::registerForPreviewing(weakSelf, *tableView);
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/image/Geometry.h"

namespace plat::ui {

class View;
class ViewController;
class PreviewingContext;

// An action a previewed screen offers beside its preview.
struct PreviewAction {
  enum class Style { kDefault, kSelected, kDestructive };
  std::string title;
  Style style = Style::kDefault;
  std::function<void(const PreviewAction& action, ViewController& preview)> handler;
};

class PreviewingDelegate {
 public:
  virtual ~PreviewingDelegate() = default;
  // None: nothing to preview there.
  virtual std::shared_ptr<ViewController> previewingViewControllerForLocation(PreviewingContext& context,
                                                                             image::Point location) = 0;
  virtual void previewingCommitViewController(PreviewingContext& context,
                                              const std::shared_ptr<ViewController>& preview) = 0;
};

class PreviewingContext : public std::enable_shared_from_this<PreviewingContext> {
 public:
  static constexpr double kHoldSeconds = 0.5;
  static constexpr double kSlop = 10;

  static std::shared_ptr<PreviewingContext> registerForPreviewing(std::weak_ptr<PreviewingDelegate> delegate,
                                                                  View& sourceView);
  ~PreviewingContext();

  // The view registered (only while it lives).
  View* sourceView() const { return source_; }
  std::shared_ptr<PreviewingDelegate> delegate() const { return delegate_.lock(); }
  // The preview waiting for its commit (none between previews).
  const std::shared_ptr<ViewController>& preview() const { return preview_; }
  void unregister();

 private:
  class Recognizer;
  PreviewingContext(std::weak_ptr<PreviewingDelegate> delegate, View& source);
  void held(image::Point location);
  void tapped();
  void dropPreview() { preview_.reset(); }

  std::weak_ptr<PreviewingDelegate> delegate_;
  View* source_;
  std::weak_ptr<Recognizer> recognizer_;
  std::shared_ptr<ViewController> preview_;
};

}  // namespace plat::ui
