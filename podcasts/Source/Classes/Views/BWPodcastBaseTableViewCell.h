// BWPodcastBaseTableViewCell: the base of the podcast and station rows:
// square artwork at the left (at the right in a right-to-left layout), the
// subclass's detail view beside it, an optional count badge over the
// artwork's top-right corner, and the row-height rules.
//
// Artwork side for a table width W: min(83, round(0.2 × W)). Margins: top
// and bottom 4, left 0.75 × the table's left layout margin (pixel-rounded),
// right the table's right margin; the gap to the detail view is 12. A row is
// the larger of artwork and detail plus 8. The toolkit has no layout
// margins, so the table's (superviewLayoutMargins) and the layout direction
// are values the controller gives the cell. Main thread.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "podcasts/Source/Classes/Views/BWBadgeView.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

class BWPodcastBaseTableViewCell : public BWTableViewCell {
  PLAT_UI_CLASS(BWPodcastBaseTableViewCell)
 public:
  using Size = plat::image::Size;
  static constexpr double kMaxArtworkSide = 83;
  static constexpr double kArtworkGap = 12;
  static constexpr double kVerticalMargin = 4;
  static constexpr double kBadgeOffset = 3;
  static constexpr double kArtworkRequestSide = 90;
  // The table's margins until the controller gives the cell its own.
  static constexpr plat::ui::EdgeInsets kDefaultSuperviewMargins{0, 20, 0, 20};

  explicit BWPodcastBaseTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                      std::string reuseIdentifier = "");

  static double estimatedRowHeight() { return 100; }
  static Size imageSizeForViewWidth(double width);
  // The detail view's estimated size for a size (subclasses answer theirs).
  static Size detailViewSize(Size size) { (void)size; return {}; }
  using DetailEstimate = Size (*)(Size);
  // The row size for a table width and its layout margins, without a cell,
  // with the class's detail estimate.
  static Size sizeThatFitsWithLayoutMargins(Size size, const plat::ui::EdgeInsets& tableMargins,
                                            DetailEstimate detailViewSize = &BWPodcastBaseTableViewCell::detailViewSize);

  // Made by the subclass on first use; none here.
  virtual plat::ui::ViewRef detailContentView() { return nullptr; }
  const std::shared_ptr<plat::ui::ImageView>& sourceImageView();
  const std::shared_ptr<BWBadgeView>& badgeView();
  bool showsBadge() const { return showsBadge_; }
  void setShowsBadge(bool shows);

  const plat::ui::EdgeInsets& superviewLayoutMargins() const { return superviewMargins_; }
  void setSuperviewLayoutMargins(const plat::ui::EdgeInsets& margins);
  bool isRightToLeft() const { return rightToLeft_; }
  void setRightToLeft(bool rtl);
  // The margins the layout uses (top 4, left 0.75 × the table's, bottom 4,
  // right the table's); subclasses change them.
  virtual plat::ui::EdgeInsets adjustLayoutMargins() const;

  void setupCell() override;
  void setHighlighted(bool highlighted, bool animated) override;
  void prepareForReuse() override;
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;

 private:
  std::shared_ptr<plat::ui::ImageView> image_;
  plat::ui::ViewRef detail_;  // the subclass's, kept from setupCell
  std::shared_ptr<BWBadgeView> badge_;
  plat::ui::EdgeInsets superviewMargins_ = kDefaultSuperviewMargins;
  bool showsBadge_ = false, rightToLeft_ = false;
};
