// RWTVScrollingTextViewController: a full-screen screen of a title and a long
// text under it, the text in a scroll view that holds the focus and moves by
// a step for each Up or Down press (kept within the text). Both texts are
// plain, never markup. Menu returns, as on any presented screen. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace plat::ui {
class Label;
class ScrollView;
}  // namespace plat::ui

class RWTVScrollingTextViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(RWTVScrollingTextViewController)
 public:
  static constexpr double kSideMargin = 90;
  static constexpr double kTitleTop = 60;
  static constexpr double kTextGap = 40;
  // What one Up or Down press scrolls, in points.
  static constexpr double kScrollStep = 200;

  RWTVScrollingTextViewController();
  ~RWTVScrollingTextViewController() override;

  const std::string& titleText() const { return titleText_; }
  void setTitleText(std::string text);
  const std::string& descriptionText() const { return descriptionText_; }
  void setDescriptionText(std::string text);

  // The views, once the view is loaded (else null).
  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::ui::Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<plat::ui::ScrollView>& scrollView() const { return scroll_; }
  // Moves the text by steps (negative: up), within the text.
  void scrollBySteps(int steps);
  // Lays the title and the text out in the view's bounds.
  void viewDidLayoutSubviews();

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  void layoutTexts();

  std::string titleText_;
  std::string descriptionText_;
  std::shared_ptr<plat::ui::Label> titleLabel_;
  std::shared_ptr<plat::ui::Label> textLabel_;
  std::shared_ptr<plat::ui::ScrollView> scroll_;
};
