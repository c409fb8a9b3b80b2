/*
 * Lets a screen offer a preview when its view is held, and commit it with a later tap. A
 * recognizer on the source view times the touch and calls held(), which asks the delegate for a
 * preview; while one is kept, the next touch either commits it through tapped() or drops it. The
 * view owns the recognizer, and the two objects refer to each other weakly.
 */
#include "platform/ui/PreviewingContext.h"

#include <cmath>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

// Reads the hold and the commit's tap. It reaches its context weakly: the
// view keeps the recognizer, the screen keeps the context.
class PreviewingContext::Recognizer : public GestureRecognizer {
 public:
  explicit Recognizer(std::weak_ptr<PreviewingContext> context) : GestureRecognizer(nullptr), context_(std::move(context)) {}

  void touch(const Touch& t) override {
    GestureRecognizer::touch(t);
    auto context = context_.lock();
    if (!context) return;
    const bool still = std::hypot(t.location.x - first_.location.x, t.location.y - first_.location.y) <= kSlop;
    // Measured between touch timestamps, with no timer: a hold is noticed at the first move or end
    // that comes late enough.
    const double held = t.timestamp - first_.timestamp;
    switch (t.phase) {
      case Touch::Phase::kBegan:
        // A tap committing the held preview is not the views' touch.
        if (context->preview()) {
          // Remembered until this touch ends, since its end then decides about the preview instead
          // of starting a hold.
          committing_ = true;
          setState(State::kBegan);
        }
        return;
      case Touch::Phase::kMoved:
        if (state() == State::kPossible && !context->preview()) {
          if (!still) setState(State::kFailed);
          else if (held >= kHoldSeconds) hold(*context);
        }
        return;
      case Touch::Phase::kEnded:
        // A finger that sent no move after the hold time is caught here, so the preview begins and
        // the gesture ends in one step.
        if (state() == State::kPossible && still && held >= kHoldSeconds && !context->preview()) {
          hold(*context);
          if (state() == State::kBegan) setState(State::kEnded);
          return;
        }
        if (committing_) {
          committing_ = false;
          setState(State::kEnded);
          if (still && held < kHoldSeconds) context->tapped();
          else context->dropPreview();
          return;
        }
        if (state() == State::kBegan) setState(State::kEnded);
        return;
      case Touch::Phase::kCancelled:
        // A cancelled touch leaves the preview in place, so another tap can still commit it.
        committing_ = false;
        if (state() == State::kBegan) setState(State::kCancelled);
        return;
    }
  }

 private:
  void hold(PreviewingContext& context) {
    // Uses the place where the touch began, in the source view's coordinates. The delegate may
    // give no preview, and the gesture then fails.
    context.held(first_.locationIn(*view()));
    setState(context.preview() ? State::kBegan : State::kFailed);
  }
  std::weak_ptr<PreviewingContext> context_;
  bool committing_ = false;
};

PreviewingContext::PreviewingContext(std::weak_ptr<PreviewingDelegate> delegate, View& source)
    : delegate_(std::move(delegate)), source_(&source) {}

PreviewingContext::~PreviewingContext() { unregister(); }

std::shared_ptr<PreviewingContext> PreviewingContext::registerForPreviewing(std::weak_ptr<PreviewingDelegate> delegate,
                                                                            View& sourceView) {
  std::shared_ptr<PreviewingContext> context(new PreviewingContext(std::move(delegate), sourceView));
  auto recognizer = std::make_shared<Recognizer>(context);
  context->recognizer_ = recognizer;
  sourceView.addGestureRecognizer(recognizer);
  return context;
}

// Can be called again, as the destructor does: once recognizer_ is reset, there is nothing left to
// remove.
void PreviewingContext::unregister() {
  if (auto r = recognizer_.lock(); r && r->view()) r->view()->removeGestureRecognizer(r.get());
  recognizer_.reset();
  preview_.reset();
}

void PreviewingContext::held(image::Point location) {
  if (auto d = delegate()) preview_ = d->previewingViewControllerForLocation(*this, location);
}

void PreviewingContext::tapped() {
  // Moved out before the delegate is called, so the context no longer holds a preview during the
  // commit while the local reference keeps it alive.
  auto preview = std::move(preview_);
  preview_.reset();
  if (auto d = delegate(); d && preview) d->previewingCommitViewController(*this, preview);
}

}  // namespace plat::ui
