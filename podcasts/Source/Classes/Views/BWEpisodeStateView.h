// BWEpisodeStateView: an episode's state as a row or a column of icons:
// explicit, saved, how it is reached (document, streaming, error, airplane
// mode) and where the listener stands (unplayed, half played, back
// catalogue, now playing). Statuses set bits of an icon set; image views are
// made per key on first use and laid out in a fixed order with a 5-point
// gap in the next measurement or layout.
//
// Template icons (saved, cloud, document, error, airplane) take the view's
// tint colour, which a theme sets to its secondary text colour; the
// now-playing bars take the theme's tint, else the view's. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWEpisodeStateView : public plat::ui::View {
  PLAT_UI_CLASS(BWEpisodeStateView)
 public:
  using ImageRef = plat::image::ImageRef;

  static constexpr uint64_t kExplicit = 1, kSaved = 2, kStreaming = 4, kDocument = 8, kError = 16, kAirplaneMode = 32,
                            kPlayed = 64, kHalfPlayed = 128, kUnplayed = 256, kBackCatalog = 512,
                            kBackCatalogPartiallyPlayed = 1024, kNowPlaying = 2048;
  static constexpr uint64_t kPlayBits = 0xfc0;

  explicit BWEpisodeStateView(plat::image::Rect frame = {});

  // 0 played, 1 half played, 2 unplayed, 3 back catalogue, 4 back catalogue
  // partly played, 5 now playing; any other: no play bit. Always marks an
  // icon update.
  void setPlayStatus(uint64_t status);
  // 1 document, 2 streaming, 3 error, 4 airplane mode; any other clears all four.
  void setAssetStatus(uint64_t status);
  void setIsExplicit(bool on) { _setEnabled(on, kExplicit); }
  void setSaved(bool on) { _setEnabled(on, kSaved); }
  bool isExplicit() const { return (icons_ & kExplicit) != 0; }
  bool saved() const { return (icons_ & kSaved) != 0; }
  bool _streaming() const { return (icons_ & kStreaming) != 0; }
  bool _document() const { return (icons_ & kDocument) != 0; }
  bool _error() const { return (icons_ & kError) != 0; }
  bool _airplaneMode() const { return (icons_ & kAirplaneMode) != 0; }
  void _setStreaming(bool on) { _setEnabled(on, kStreaming); }
  void _setDocument(bool on) { _setEnabled(on, kDocument); }
  void _setError(bool on) { _setEnabled(on, kError); }
  void _setAirplaneMode(bool on) { _setEnabled(on, kAirplaneMode); }
  void _setEnabled(bool on, uint64_t flag);
  void _setNeedsIconUpdate() { needsIconUpdate_ = needsSizeUpdate_ = true; }

  uint64_t iconSet() const { return icons_; }
  // The played bit counts, though it has no image.
  bool isNotEmpty() const { return icons_ != 0; }
  bool needsIconUpdate() const { return needsIconUpdate_; }
  bool needsSizeUpdate() const { return needsSizeUpdate_; }
  void updateSizeIfNeeded();
  void sizeToFitIcons();

  bool isVertical() const { return vertical_; }
  void setVertical(bool vertical) { vertical_ = vertical; }
  const std::optional<BWColorTheme>& colorTheme() const { return theme_; }
  void setColorTheme(const std::optional<BWColorTheme>& theme);

  // The image views now shown, in display order.
  const std::vector<std::shared_ptr<plat::ui::ImageView>>& imageViews() const { return imageViews_; }
  // The cached image view of a key (nullptr before its first use).
  std::shared_ptr<plat::ui::ImageView> cachedImageView(uint64_t key) const;

  static ImageRef explicitIcon();
  static const std::vector<uint64_t>& orderedIconKeys();
  // The image of a key; the state masks and now playing are templates.
  static ImageRef imageForIconKey(uint64_t key, const BWColorTheme* theme);
  static double imagePadding() { return 5; }

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::ImageView> _imageViewForKey(uint64_t key);
  void applyThemeToImageViewWithKey(uint64_t key);
  std::vector<std::shared_ptr<plat::ui::ImageView>> _imageViews();
  void _updateImageViews();
  void _updateIconsIfNeeded();
  plat::image::Size measure() const;

  uint64_t icons_ = 0;
  std::map<uint64_t, std::shared_ptr<plat::ui::ImageView>> cache_;
  std::vector<std::shared_ptr<plat::ui::ImageView>> imageViews_;
  bool needsIconUpdate_ = false, needsSizeUpdate_ = false;
  bool vertical_ = false;
  std::optional<BWColorTheme> theme_;
};
