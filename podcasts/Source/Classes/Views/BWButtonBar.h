// BWButtonBar: a row of buttons that can be pinned (a white background).
// Layout 0 lays its buttons out itself: one button centred at its own
// width; several at equal widths 8 points apart and from the edges, all 33
// high and centred vertically. Layout 1 hands them to a transparent toolbar
// inside the bar, BWButtonBarItems becoming its flexible and fixed spaces.
// Made only with a layout and buttons (a plain frame is a programming error).
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

class BWButtonBarItem {
 public:
  static BWButtonBarItem flexibleSpace() { return BWButtonBarItem(true, 0); }
  static BWButtonBarItem fixedSpaceOfWidth(double width) { return BWButtonBarItem(false, width); }
  bool flexible() const { return flexible_; }
  double width() const { return width_; }
  // "<BWButtonBarItem: 0x...; FlexibleSpace>" or "...; FixedSpace; width = 12>".
  std::string description() const;

 private:
  BWButtonBarItem(bool flexible, double width) : flexible_(flexible), width_(width) {}
  bool flexible_;
  double width_;
};

class BWButtonBar : public plat::ui::View {
  PLAT_UI_CLASS(BWButtonBar)
 public:
  using Entry = std::variant<BWButtonBarItem, plat::ui::ViewRef>;
  static constexpr double kButtonHeight = 33;
  static constexpr double kSpacing = 8;

  explicit BWButtonBar(std::vector<Entry> buttons) : BWButtonBar(0, std::move(buttons)) {}
  BWButtonBar(int32_t layout, std::vector<Entry> buttons);
  // Not allowed: stops with "BWWrongInitializer".
  explicit BWButtonBar(plat::image::Rect frame);

  int32_t layout() const { return layout_; }
  const std::shared_ptr<plat::ui::Toolbar>& toolbar() const { return toolbar_; }
  // The buttons of layout 0 (none in layout 1).
  const std::vector<Entry>& buttons() const { return buttons_; }
  void setButtons(std::vector<Entry> buttons);
  bool hasButtons() const { return hasButtons_; }
  bool isPinned() const { return pinned_; }
  void setPinned(bool pinned) { setPinned(pinned, false); }
  void setPinned(bool pinned, bool animated);
  bool pinnable() const { return pinnable_; }
  void setPinnable(bool pinnable) { pinnable_ = pinnable; }
  plat::image::Rect frameOfButton(const plat::ui::ViewRef& button) const;

  void layoutSubviews() override;

 private:
  void layoutButtons();

  int32_t layout_ = 0;
  std::shared_ptr<plat::ui::Toolbar> toolbar_;
  bool pinned_ = false;
  bool pinnable_ = true;
  bool hasButtons_ = false;
  std::vector<Entry> buttons_;
  std::vector<plat::ui::BarButtonItemRef> toolbarItems_;
};
