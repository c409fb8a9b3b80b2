// BWEpisodeLockup: the view that presents one episode in the episode lists:
// its title (with the explicit mark), its description text (the bold facts
// line, the body and, expanded, the footer on why it cannot play), the
// artwork in styles 2 and 3, a column of state icons, an action button
// beside the first title line that opens the episode's actions, and a
// "more..." button under a collapsed description.
//
// Styles: 0 narrow, 1 wide (above 472 points), 2 and 3 the same with artwork
// (64 and 70 points square). Geometry and measurement follow the style's
// formulas from the fonts' metrics; a lockup answers repeated measurements
// for the same style, expansion and proposed size from its size cache.
//
// Text views (wrapping around the action button) everywhere but on the
// low-end hardware layout, which uses labels; each lockup picks its kind
// when it is made. Main thread, except reachability changes, which only
// hand over to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWEpisodeLockup;
class BWEpisodeStateView;
class BWEpisodeActionController;
class BWMoreActionSheetAction;
class BWTouchInsetsButton;

class BWEpisodeLockupDelegate {
 public:
  virtual ~BWEpisodeLockupDelegate() = default;
  virtual void lockupMoreButtonTapped(BWEpisodeLockup&, plat::ui::Button&) {}
  virtual void lockupDidChangeSize(BWEpisodeLockup&) {}
};

class BWEpisodeLockup : public plat::ui::View {
  PLAT_UI_CLASS(BWEpisodeLockup)
 public:
  using Font = plat::ui::Font;
  using Rect = plat::image::Rect;
  using Size = plat::image::Size;
  using Point = plat::image::Point;
  using EdgeInsets = plat::ui::EdgeInsets;

  explicit BWEpisodeLockup(Rect frame = {});
  ~BWEpisodeLockup() override;

  // The episode properties whose changes the lists watch to refresh their lockups.
  static const std::vector<std::string>& dependentPropertyKeys();

  // Styles and what they fix.
  static uint64_t styleForWidth(double width, bool showsArtwork);
  static bool showsArtworkForStyle(uint64_t style) { return style == 2 || style == 3; }
  static Size artworkSizeForStyle(uint64_t style);
  static int titleNumberOfLinesForStyle(uint64_t style);
  static int descriptionNumberOfLinesForStyle(uint64_t style, bool isTitleMultipleLines);
  static bool useLayoutForLowEndHardware();
  static bool useTextViews() { return !useLayoutForLowEndHardware(); }
  static bool useSelfSizingCells() { return false; }
  static std::string titleTextStyle() { return "subheadline"; }
  static std::string descriptionTextStyle() { return "footnote"; }
  static Font titleFontForStyle(uint64_t style);
  static Font descriptionFont();
  static Font descriptionBoldFont();
  static Font descriptionItalicFont();
  static plat::image::ImageRef defaultArtworkForStyle(uint64_t style);
  static plat::image::ImageRef defaultArtworkWithSize(Size size);
  // Font metrics the geometry reads.
  static double capOffset(const Font& f);
  static double topOffset(const Font& f);
  static double bottomOffset(const Font& f);
  static double leading(const Font& f);

  // Measurement of the content (the readable width and the artwork).
  static double maximumContentWidthForStyle(uint64_t style);
  static Rect frameForContentViewSize(Size size, uint64_t style);
  static BWEpisode mockEpisode();
  static double estimatedHeightForWidth(double width, uint64_t style);
  static double estimatedHeightForWidth(double width, bool showsArtwork) {
    return estimatedHeightForWidth(width, styleForWidth(width, showsArtwork));
  }

  // Content.
  const BWEpisode& episode() const { return episode_; }
  void setEpisode(const BWEpisode& episode);
  BWEpisodeLockupDelegate* delegate() const { return delegate_; }
  void setDelegate(BWEpisodeLockupDelegate* delegate) { delegate_ = delegate; }
  uint64_t style() const { return style_; }
  void setStyle(uint64_t style);
  bool isEditing() const { return editing_; }
  void setEditing(bool editing);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  bool isPlaying() const { return playing_; }
  void setPlaying(bool playing);
  bool shouldShowNowPlaying() const { return shouldShowNowPlaying_; }
  void setShouldShowNowPlaying(bool on) { shouldShowNowPlaying_ = on; }
  const std::optional<BWColorTheme>& colorTheme() const { return theme_; }
  void setColorTheme(const std::optional<BWColorTheme>& theme);
  // How many times colours were applied (an equal theme applies none).
  unsigned colorUpdateCount() const { return colorUpdates_; }
  bool showsArtwork() const { return showsArtwork_; }
  void setShowsArtwork(bool on);
  bool showsMoreButton() const { return showsMoreButton_; }
  void setShowsMoreButton(bool on);
  bool showsExplicitIcon() const { return showsExplicitIcon_; }
  void setShowsExplicitIcon(bool on);
  bool showsSavedIcon();
  void setShowsSavedIcon(bool on);
  int64_t disabledReason() const { return disabledReason_; }
  void setDisabledReason(int64_t reason);

  // Subviews.
  const std::shared_ptr<BWEpisodeActionController>& actionController() const { return actionController_; }
  const std::shared_ptr<BWMoreActionSheetAction>& moreAction();
  std::shared_ptr<plat::ui::Button> actionButton();
  const std::shared_ptr<BWTouchInsetsButton>& moreButton();
  const std::shared_ptr<BWEpisodeStateView>& iconView();
  const std::shared_ptr<plat::ui::ImageView>& artworkView() const { return artworkView_; }
  const plat::image::ImageRef& titleImage() const { return titleImage_; }
  bool usesTextViews() const { return textViews_; }
  const std::shared_ptr<plat::ui::TextView>& titleTextView();
  const std::shared_ptr<plat::ui::TextView>& descriptionTextView();
  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<plat::ui::Label>& descriptionLabel();
  plat::ui::View& _titleView();
  plat::ui::View& _descriptionView();
  std::string titleText();
  std::string descriptionText();
  const std::shared_ptr<plat::ui::ImageView>& playStatusView();

  // Updates.
  void update();
  void updateTitleIncludingIcons();
  bool updateTitleFontIfNeeded();
  void updateDescriptionText();
  bool updateDisabledReason();
  void updateIcons();
  // The playing flag read from the player, then the play status drawn.
  void updatePlayStatusIcons();
  // The play status drawn from the playing flag as it stands.
  void applyPlayStatusIcons();
  void updateAssetStatusIcons();
  void updateIconView();
  void updateColors();
  void updateMoreButtonVisibility();
  void beginLoadingArtwork();
  void updateActionSheetsAndPopovers();
  void dismissActionSheetsAndPopovers();
  void prepareForReuse();
  void moreButtonTapped(plat::ui::Button& button);
  // The system changes the lockup hears.
  void reachabilityChangedFrom(bool from, bool to);
  void airplaneModeChanged();
  void contentSizeCategoryDidChange();

  // Layout and measurement.
  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  double heightForWidth(double width, uint64_t style);
  EdgeInsets _layoutMargins();
  EdgeInsets _layoutMarginsForViewWidth(double width);
  void set_layoutMargins(const EdgeInsets& margins) { margins_ = margins; }
  const EdgeInsets& storedLayoutMargins() const { return margins_; }
  void invalidateSizeMetrics();
  void invalidateLayoutMargins();
  void layoutMarginsDidChange();
  void fixEmptyTextContainers();
  static bool isLabelMultipleLinesWithFrame(const Rect& frame, const Font& font);
  double playStatusMinX() { return _layoutMargins().left; }
  double playStatusMaxX() { return _layoutMargins().left + 24; }
  // The size cache's key for a proposed size, and how often heights were computed.
  std::string sizeCacheKey(Size proposed) const;
  const std::map<std::string, Size>& sizeCache() const { return sizeCache_; }
  unsigned long measurementCount() const { return measurements_; }
  Size descriptionSize() const { return descriptionSize_; }

  // The frames, for a width W and the style.
  Rect artworkFrameForStyle(uint64_t style);
  Point titleOriginForViewWidth(double width, const Rect& artworkFrame, uint64_t style);
  Rect actionButtonFrameForViewWidth(double width, double titleOriginY);
  Rect downloadButtonFrameForActionButtonFrame(const Rect&, double) { return {}; }
  Rect buttonsFrameForActionButtonFrame(const Rect& action, const Rect& download);
  Size titleSizeForViewWidth(double width, Point titleOrigin, const Rect& buttonViewFrame, uint64_t style);
  Point descriptionOriginForArtworkFrame(const Rect& artworkFrame, const Rect& titleFrame, uint64_t style);
  Size exactDescriptionSizeForOrigin(Point origin, double width, const Rect& titleFrame, const Rect& actionButtonFrame,
                                     const Rect& downloadButtonFrame, uint64_t style);
  double descriptionWidthForOrigin(Point origin, double width, const Rect& titleFrame, const Rect& downloadButtonFrame,
                                   uint64_t style);
  Rect moreButtonFrameForDescriptionFrame(const Rect& descriptionFrame, uint64_t style);
  Rect iconsViewFrameForArtworkFrame(const Rect& artworkFrame, const Rect& titleFrame, uint64_t style);

  // Geometry: a width change forgets the measured description and the margins.
  void setFrame(const Rect& frame) override;
  void setBounds(const Rect& bounds) override;
  plat::ui::ViewRef hitTest(Point point) override;

 private:
  struct Frames {
    Rect artwork, title, action, buttons, description, more, icons;
  };
  Frames computeFrames(double width, bool place);
  void configureSubviews();
  void setTitleLineLimit(int lines);
  void _setNumberOfLinesForDescription(int lines);
  int descriptionLineLimit() const;
  plat::image::Color themeTintColor() const;
  Font _currentTitleFont();
  Font _currentDescriptionFont();
  plat::image::Color _currentTitleColor();
  plat::image::Color _currentDescriptionColor();
  void showArtwork(const plat::image::ImageRef& image);

  class Observer;
  std::shared_ptr<Observer> observer_;
  plat::LocalNotificationCenter::Token airplaneToken_ = 0, textSizeToken_ = 0;

  BWEpisode episode_;
  BWEpisodeLockupDelegate* delegate_ = nullptr;
  std::shared_ptr<BWEpisodeActionController> actionController_;
  std::optional<BWColorTheme> theme_;
  unsigned colorUpdates_ = 0;
  uint64_t style_ = 0;
  bool editing_ = false, expanded_ = false, playing_ = false, shouldShowNowPlaying_ = true;
  bool showsArtwork_ = false, showsMoreButton_ = false, showsExplicitIcon_ = false;
  int64_t disabledReason_ = 0;
  bool textViews_ = true;
  bool initialised_ = false;
  std::shared_ptr<plat::ui::TextView> titleTextView_, descriptionTextView_;
  std::shared_ptr<plat::ui::Label> titleLabel_, descriptionLabel_;
  std::shared_ptr<plat::ui::ImageView> artworkView_, playStatusView_;
  std::shared_ptr<BWEpisodeStateView> iconView_;
  std::shared_ptr<BWTouchInsetsButton> moreButton_;
  std::shared_ptr<BWMoreActionSheetAction> moreAction_;
  plat::image::ImageRef titleImage_;
  std::optional<std::string> artworkKey_;
  int descriptionLines_ = -1;  // none set yet

  std::map<std::string, Size> sizeCache_;
  Size descriptionSize_{0, 0};
  EdgeInsets margins_;
  unsigned long measurements_ = 0;
};
