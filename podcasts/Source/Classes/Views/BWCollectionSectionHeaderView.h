// BWCollectionSectionHeaderView: the section header of the sectioned
// collection screens: a BWSectionHeaderView filling the reusable view's
// content view, floating while its attributes say so. A header without a
// title takes no room. Main thread.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/Views/BWCollectionReusableView.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"

class BWCollectionSectionHeaderView : public BWCollectionReusableView {
  PLAT_UI_CLASS(BWCollectionSectionHeaderView)
 public:
  // The frame is ignored, as the screens size headers by their layout.
  explicit BWCollectionSectionHeaderView(plat::image::Rect frame = {});

  static double height() { return BWSectionHeaderView::height(); }
  static plat::ui::Font font() { return BWSectionHeaderView::font(); }

  const std::shared_ptr<BWSectionHeaderView>& sectionHeaderView() const { return header_; }
  const std::shared_ptr<plat::ui::Label>& textLabel() { return header_->textLabel(); }
  void setDelegate(std::weak_ptr<BWSectionHeaderViewDelegate> d) { header_->setDelegate(std::move(d)); }
  std::shared_ptr<BWSectionHeaderViewDelegate> delegate() const { return header_->delegate(); }
  std::string backdropGroupName() { return header_->backdropGroupName(); }
  void setBackdropGroupName(std::string name) { header_->setBackdropGroupName(std::move(name)); }
  bool isFloating() const { return header_->floating(); }
  const plat::ui::EdgeInsets& contentInset() const { return inset_; }
  void setContentInset(const plat::ui::EdgeInsets& inset);
  // Lays the section header view out again too.
  void setNeedsLayoutOfHeader();

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void prepareForReuse() override;
  void applyLayoutAttributes(const plat::ui::CollectionViewLayoutAttributes& attributes) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<BWSectionHeaderView> header_;
  plat::ui::EdgeInsets inset_;
};
