// plat::ui::ExpandingTextView: a focusable block of text that shows at most
// a few lines (numberOfLines, 4 unless set; the rest cut with an ellipsis),
// fills its bounds with the highlight colour (white unless set) while it has
// the focus, and calls its selection handler when Select is pressed on it.
//
// It is a Label in all else: plain or attributed text, never markup. Whether
// it is highlighted follows the focus engine's update context (the view is
// highlighted when the context names it as the next view), so observers
// told of the same move already see it. Main thread.
//
//   auto text = View::make<ExpandingTextView>();
//   text->setSelectionHandler([weak] { if (auto p = weak.lock()) p->open(); });
#pragma once

#include <functional>

#include "platform/ui/Label.h"

namespace plat::ui {

class ExpandingTextView : public Label {
  PLAT_UI_CLASS(ExpandingTextView)
 public:
  static constexpr int kDefaultNumberOfLines = 4;

  explicit ExpandingTextView(image::Rect frame = {});

  image::Color highlightBackgroundColor() const { return highlight_; }
  void setHighlightBackgroundColor(image::Color color);
  const std::function<void()>& selectionHandler() const { return handler_; }
  void setSelectionHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  bool isHighlighted() const { return highlighted_; }

  bool canBecomeFocused() const override { return true; }
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;
  bool pressEnded(const Press& press) override;

  void drawRect(cairo_t* cr, const image::Rect& rect) override;
  void describe(Value::Dict& out) const override;

 private:
  image::Color highlight_{1, 1, 1, 1};
  std::function<void()> handler_;
  bool highlighted_ = false;
};

}  // namespace plat::ui
