// BWBadgeView: a capsule with a short white text on red, or on the gone-dark
// orange when dark. Any background colour set is replaced by the badge's.
// BWUnplayedBadge: a drawn 22 x 22 dot, red or (gone dark) orange.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class BWBadgeView : public plat::ui::View {
  PLAT_UI_CLASS(BWBadgeView)
 public:
  BWBadgeView();

  bool isDark() const { return dark_; }
  void setDark(bool dark);
  const std::shared_ptr<plat::ui::Label>& badgeLabel();
  void setBadgeValue(const std::string& value);
  // Ignores the colour: re-applies red or orange.
  void setBackgroundColor(std::optional<plat::image::Color> ignored);

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  bool dark_ = false;
  std::shared_ptr<plat::ui::Label> label_;
};

class BWUnplayedBadge : public plat::ui::View {
  PLAT_UI_CLASS(BWUnplayedBadge)
 public:
  explicit BWUnplayedBadge(plat::image::Rect frame = {});
  static plat::image::Size defaultSize() { return {22, 22}; }
  static double offset() { return 12; }

  bool goneDark() const { return goneDark_; }
  void setGoneDark(bool goneDark);
  plat::image::Color dotColor() const;

  bool drawsContent() const override { return true; }
  void drawRect(cairo_t* cr, const plat::image::Rect& rect) override;

 private:
  bool goneDark_ = false;
};
