// BWSectionHeaderView: a list's section header: one line of text whose
// capitals start 8 points below the top, a hairline divider at the bottom
// and, while it floats without a colour theme, the backdrop blur (style
// 2010) behind it. BWTableSectionHeaderView hosts one in a table.
// BWGenericSettingsFooterLabelView: a settings group's footer text.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BackdropView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewHeaderFooterView.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

// Declares a section header, a table view that owns one, and a separate footer label view. The
// header's state has two uses: the floating flags and the theme decide on the blur, while the
// insets, which a delegate may replace at layout, place the label and divider. Its subviews are
// made on first request, so most accessors are not const. The table view passes text, theme and
// floating state to its header and reads the text back from there.
class BWSectionHeaderView;

class BWSectionHeaderViewDelegate {
 public:
  virtual ~BWSectionHeaderViewDelegate() = default;
  // Asked at each header layout. Returning no value leaves the header's stored insets in force.
  virtual std::optional<plat::ui::EdgeInsets> contentInsetsForSectionHeaderView(BWSectionHeaderView&) { return std::nullopt; }
};

class BWSectionHeaderView : public plat::ui::View, public BWColorThemeable {
  PLAT_UI_CLASS(BWSectionHeaderView)
 public:
  static constexpr int kBackdropStyle = 2010;

  explicit BWSectionHeaderView(plat::image::Rect frame = {});

  // The font's cap height rounded up to the pixel grid, plus 8 above and below.
  static double height();
  // Kept apart from the font and screen so it can be checked with plain numbers: 11.9 at scale 2
  // gives ceil(23.8) / 2 + 16 = 28.
  static double heightForCapHeight(double capHeight, double scale) { return std::ceil(capHeight * scale) / scale + 16; }
  static plat::ui::Font font();

  const std::shared_ptr<plat::ui::Label>& textLabel();
  const plat::ui::ViewRef& contentView();
  const plat::ui::ViewRef& dividerBar();
  // The backdrop, made on first use.
  const std::shared_ptr<plat::ui::BackdropView>& backgroundView();

  bool floating() const { return floating_; }
  void setFloating(bool floating);
  bool alwaysFloating() const { return alwaysFloating_; }
  void setAlwaysFloating(bool always);
  const std::optional<BWColorTheme>& colorTheme() const { return theme_; }
  void setColorTheme(const std::optional<BWColorTheme>& theme) override;
  const plat::ui::EdgeInsets& contentInset() const { return inset_; }
  void setContentInset(const plat::ui::EdgeInsets& inset);
  // The header does not keep its delegate alive, so the caller must hold it. Setting one does not
  // ask for layout, so its insets apply from the next pass.
  void setDelegate(std::weak_ptr<BWSectionHeaderViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<BWSectionHeaderViewDelegate> delegate() const { return delegate_.lock(); }
  // Reading or setting the group name creates the backdrop if needed, without showing it.
  std::string backdropGroupName() { return backgroundView()->groupName(); }
  void setBackdropGroupName(std::string name) { backgroundView()->setGroupName(std::move(name)); }
  // Checks the parent as well as the pointer, because a backdrop that was made may be out of the
  // view.
  bool showsBlur() const { return backdrop_ && backdrop_->superview() == this; }
  // Called by the owner; it resets only the floating flags.
  void prepareForReuse();

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  void updateBlurEffects();

  // Kept separately, so clearing one flag does not end a blur the other still calls for.
  bool floating_ = false, alwaysFloating_ = false;
  std::shared_ptr<plat::ui::Label> label_;
  plat::ui::ViewRef content_, divider_;
  std::shared_ptr<plat::ui::BackdropView> backdrop_;
  // A floating header can gain the blur only while this is empty.
  std::optional<BWColorTheme> theme_;
  // Holds either the insets set by the caller or the last ones a delegate returned.
  plat::ui::EdgeInsets inset_;
  std::weak_ptr<BWSectionHeaderViewDelegate> delegate_;
};

class BWTableSectionHeaderView : public plat::ui::TableViewHeaderFooterView {
  PLAT_UI_CLASS(BWTableSectionHeaderView)
 public:
  explicit BWTableSectionHeaderView(std::string reuseIdentifier = "");
  // Lets a table size its header rows without creating a view.
  static double height() { return BWSectionHeaderView::height(); }

  const std::shared_ptr<BWSectionHeaderView>& sectionHeaderView() const { return header_; }
  void setText(const std::string& text);
  std::string text() { return header_->textLabel()->text(); }
  // Besides the header's text and divider, this colours the background view, or clears it when the
  // theme has no background colour.
  void setColorTheme(const std::optional<BWColorTheme>& theme);
  void setFloating(bool floating) override;
  void layoutSubviews() override;

 private:
  // Made in the constructor and not replaced, so the methods use it without a null test.
  std::shared_ptr<BWSectionHeaderView> header_;
};

class BWGenericSettingsFooterLabelView : public plat::ui::View {
  PLAT_UI_CLASS(BWGenericSettingsFooterLabelView)
 public:
  explicit BWGenericSettingsFooterLabelView(const plat::ui::Font& font);
  // Applied on both sides, so a view 400 wide leaves 360 for the text.
  static double labelInset() { return 20; }
  bool topAlignLabel() const { return topAlign_; }
  void setTopAlignLabel(bool top) { topAlign_ = top; setNeedsLayout(); }
  const std::shared_ptr<plat::ui::Label>& label() const { return label_; }
  void layoutSubviews() override;

 private:
  // When false, the label fills the view's height.
  bool topAlign_ = false;
  std::shared_ptr<plat::ui::Label> label_;
};
