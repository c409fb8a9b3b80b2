// BWTVArtworkBaseCollectionViewCell: a square artwork tile of the TV grid
// with its title, subtitle and count badge.
//
// The artwork fills the content view's width and grows to its focused
// frame (rw_focusedFrame) while the tile has the focus; the title (a marquee
// label, scrolling a long title) and the subtitle show only then, following
// the growing artwork in the focus animation: the title's first baseline 34
// points under the artwork, the subtitle's 36 under the title's last
// baseline. The badge overhangs the artwork's top right corner by 8 points.
//
// Artwork comes from the shared image store by key, in the background; a
// result for a key the tile no longer shows is dropped, and none at all
// shows the library's default artwork (showingDefaultImage). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MarqueeLabel.h"
#include "podcasts/Source/QTV/BWTVBadgeView.h"

class BWTVArtworkBaseCollectionViewCell : public plat::ui::CollectionViewCell {
  PLAT_UI_CLASS(BWTVArtworkBaseCollectionViewCell)
 public:
  static constexpr double kTitleBaselineBelowArtwork = 34;
  static constexpr double kSubtitleBaselineBelowTitle = 36;
  static constexpr double kTitleExtraWidth = 40;
  static constexpr double kBadgeOverhang = 8;

  explicit BWTVArtworkBaseCollectionViewCell(plat::image::Rect frame = {});

  static std::string reuseIdentifier() { return "BWTVArtworkBaseCollectionViewCell"; }
  static plat::image::Size artworkSize() { return {308, 308}; }
  static plat::ui::Font titleFont();
  static plat::ui::Font subtitleFont();
  // The grid's item: the artwork's width; its height with both lines,
  // rounded up to the main screen's pixels (read once per process).
  static plat::image::Size itemSize();
  // The same at a given scale.
  static plat::image::Size itemSizeForScale(double scale);

  bool showingDefaultImage() const { return showingDefaultImage_; }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& subtitle() const { return subtitle_; }
  void setSubtitle(const std::string& subtitle);
  const std::optional<std::string>& imageKey() const { return imageKey_; }
  void setBadgeCount(uint64_t count);

  // Made on first use.
  const std::shared_ptr<plat::ui::ImageView>& artworkView();
  const std::shared_ptr<plat::ui::MarqueeLabel>& titleLabel();
  const std::shared_ptr<plat::ui::Label>& subtitleLabel();
  const std::shared_ptr<BWTVBadgeView>& badgeView();

  // Looks the artwork for the key up in the shared image store.
  virtual void loadImageForKey(const std::string& key);
  // The store's answer for a key: taken unless the tile shows another key
  // by now (a tile reused and not yet given one takes it); none shows the
  // default artwork.
  void didLoadImage(const plat::image::ImageRef& image, const std::string& key);

  void prepareForReuse() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void layoutSubviews() override;

 protected:
  void setImageKey(std::optional<std::string> key) { imageKey_ = std::move(key); }
  void setShowingDefaultImage(bool showing) { showingDefaultImage_ = showing; }
  // The library's default artwork, fetched once per process at the size of the first call.
  static plat::image::ImageRef defaultArtwork(plat::image::Size size);

 private:
  void configureSubviews();
  void updateTitleLabelVisibility();
  void updateSubtitleLabelVisibility();

  bool showingDefaultImage_ = true;
  std::string title_, subtitle_;
  std::optional<std::string> imageKey_;
  std::shared_ptr<plat::ui::ImageView> artworkView_;
  std::shared_ptr<plat::ui::MarqueeLabel> titleLabel_;
  std::shared_ptr<plat::ui::Label> subtitleLabel_;
  std::shared_ptr<BWTVBadgeView> badgeView_;
};
