// BWPodcastHeaderView: the header of a podcast's detail screen: artwork,
// title, author, an update (or "Unsubscribed") line and an episode-count
// line, and on wide layouts a three-line description and a share button.
//
// - Narrow (phone) or wide (pad: not forced to the phone style and not
//   horizontally compact). The artwork is 160 points on regular widths, 75
//   otherwise; a change to compact drops the description and the share
//   button.
// - The texts follow the library: the podcast (all its properties), its
//   derived counts and its unplayed or saved episodes, each observed from
//   the moment the header enters a superview.
// - Every layout sets the header's height and tells the delegate.
// - Disabled: dimmed, no touches; while disabled, attempts to enable it or
//   to raise its alpha above 0.9 are ignored.
// - The description's "More" hands the whole text to the delegate rather
//   than expanding the label.
// The chevron and the disclosure button are stored and stay hidden.
// On the toolkit a one-line label's bottom edge stands for its baseline.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

class BWAllPropertyChangesQueryObserver;
class BWPodcast;
class BWPodcastHeaderView;
class RWExpandingLabel;

// Every message optional; the header calls only the last three.
class BWPodcastHeaderDelegate {
 public:
  virtual ~BWPodcastHeaderDelegate() = default;
  virtual bool detailHeaderHasDisclosureButton(BWPodcastHeaderView&) { return false; }
  virtual void detailHeaderDisclosureButtonTapped(BWPodcastHeaderView&) {}
  // Whether podcastHeaderViewDidTapShareButton is answered (the share button shows).
  virtual bool handlesShareButton() const { return false; }
  virtual void podcastHeaderViewDidTapShareButton(BWPodcastHeaderView&, plat::ui::BarButtonItem&) {}
  virtual void showPodcastDescription(const std::string& /*text*/, plat::ui::Button* /*moreButton*/) {}
  virtual void detailHeaderHeightDidChangeToHeight(double /*height*/) {}
};

class BWPodcastHeaderView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastHeaderView)
 public:
  enum HeaderMode : int32_t { kLibraryMode = 0, kFeedMode = 1 };
  static constexpr double kMargin = 15, kPhoneArtwork = 75, kPadArtwork = 160, kShareSide = 44;
  static constexpr uint64_t kDescriptionLines = 3;

  BWPodcastHeaderView(plat::image::ImageRef image, std::string podcastUuid, plat::image::Rect frame,
                      bool forcePhoneStyle);
  // The podcast's artwork at 75 × 75, no frame, no forced phone style.
  static std::shared_ptr<BWPodcastHeaderView> makeWithPodcastUuid(const std::string& podcastUuid);
  ~BWPodcastHeaderView() override;

  const std::string& podcastUuid() const { return podcastUuid_; }
  int32_t headerMode() const { return headerMode_; }
  void setHeaderMode(int32_t mode);
  std::shared_ptr<BWPodcastHeaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWPodcastHeaderDelegate> d);
  double rightMargin() const { return rightMargin_; }
  void setRightMargin(double margin);
  bool forcePhoneStyle() const { return forcePhoneStyle_; }
  void setForcePhoneStyle(bool force);
  bool usePad() const;

  const plat::image::ImageRef& podcastImage() const { return podcastImage_; }
  void setPodcastImage(plat::image::ImageRef image);
  plat::image::Size imageSize() const { return imageSize_; }
  void setImageSize(plat::image::Size size);
  const plat::ui::ViewRef& darkView() const { return darkView_; }
  void setDarkView(plat::ui::ViewRef view);

  bool isDisabled() const { return disabled_; }
  void setDisabled(bool disabled);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  void setAlpha(double alpha);
  void setUserInteractionEnabled(bool enabled);

  const std::shared_ptr<plat::ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::ui::Label>& providerLabel() const { return providerLabel_; }
  const std::shared_ptr<plat::ui::Label>& updatedLabel() const { return updatedLabel_; }
  const std::shared_ptr<plat::ui::Label>& episodesLabel() const { return episodesLabel_; }
  const std::shared_ptr<RWExpandingLabel>& descriptionLabel() const { return descriptionLabel_; }
  const plat::ui::ViewRef& headerSeparator();
  const std::shared_ptr<plat::ui::ImageView>& chevronImage() const { return chevronImage_; }
  void setChevronImage(std::shared_ptr<plat::ui::ImageView> view) { chevronImage_ = std::move(view); }
  const std::shared_ptr<plat::ui::Button>& disclosureButton() const { return disclosureButton_; }
  void setDisclosureButton(std::shared_ptr<plat::ui::Button> button);
  const plat::ui::BarButtonItemRef& shareButtonItem();
  const std::shared_ptr<plat::ui::Toolbar>& shareToolbar();
  const std::string& derivedPropertyCallbackToken() const { return derivedToken_; }

  void shareTapped();
  // The delegate gets the whole text; the label stays collapsed.
  void expandingLabelShouldExpand(RWExpandingLabel& label);
  void setMoreButtonFont(const plat::ui::Font& font);
  std::optional<std::string> stringForUpdatedLabel(const BWPodcast& podcast) const;
  std::string stringForEpisodesLabel() const;

  // A change of the horizontal size class (the layout also notices one).
  void traitCollectionDidChange();
  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;
  void didMoveToSuperview() override;

 private:
  class LabelDelegate;
  void setupView();
  void updateFonts();
  void observe();
  void stopObserving();
  bool isHorizontallyCompact() const;
  bool isHorizontallyRegular() const;

  std::shared_ptr<BWAllPropertyChangesQueryObserver> queryObserver_, episodeCountObserver_;
  std::string podcastUuid_, derivedToken_;
  bool needsToUpdateImageSize_ = false, forcePhoneStyle_ = false, disabled_ = false, enabled_ = true;
  int32_t headerMode_ = kLibraryMode;
  double rightMargin_ = 0;
  std::shared_ptr<plat::ui::ImageView> imageView_, chevronImage_;
  std::shared_ptr<plat::ui::Label> titleLabel_, providerLabel_, episodesLabel_, updatedLabel_;
  std::weak_ptr<BWPodcastHeaderDelegate> delegate_;
  std::shared_ptr<RWExpandingLabel> descriptionLabel_;
  std::shared_ptr<LabelDelegate> labelDelegate_;
  plat::ui::ViewRef darkView_, separator_;
  std::shared_ptr<plat::ui::Button> disclosureButton_, moreButton_;
  plat::ui::BarButtonItemRef shareItem_;
  std::shared_ptr<plat::ui::Toolbar> shareToolbar_;
  plat::image::ImageRef podcastImage_;
  plat::image::Size imageSize_;
  std::optional<int> lastSizeClass_;
  uint64_t textSizeToken_ = 0;
};
