// BWEpisodeCollectionViewCell: an episode row of a collection list: one
// BWEpisodeLockup in a white container filling the content view. Collapsed
// it answers the cached estimate for its width and style (the tallest
// collapsed height, BWEpisodeCollectionViewCellHeightCache), expanded the
// lockup's height no wider than the widest content. Highlight and selection
// show as the rounded highlighted colour: on the lockup outside editing, on
// the cell while editing. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "podcasts/Source/Classes/Views/BWCollectionViewCell.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

class BWEpisodeCollectionViewCell;

class BWEpisodeCollectionViewCellDelegate : public BWCollectionViewCellDelegate {
 public:
  virtual void cellMoreButtonTapped(BWEpisodeCollectionViewCell& cell, plat::ui::Button& button) = 0;
  virtual void cellDidChangeSize(BWEpisodeCollectionViewCell& cell) = 0;
};

class BWEpisodeCollectionViewCell : public BWCollectionViewCell, public BWEpisodeLockupDelegate {
  PLAT_UI_CLASS(BWEpisodeCollectionViewCell)
 public:
  static constexpr double kSelectionFadeDuration = 0.5;
  static constexpr double kCornerRadius = 4;

  explicit BWEpisodeCollectionViewCell(plat::image::Rect frame = {});
  ~BWEpisodeCollectionViewCell() override;

  static uint64_t styleForWidth(double width, bool showsArtwork) {
    return BWEpisodeLockup::styleForWidth(width, showsArtwork);
  }
  static plat::image::Size artworkSizeForStyle(uint64_t style) { return BWEpisodeLockup::artworkSizeForStyle(style); }
  static double maximumContentWidthForStyle(uint64_t style) {
    return BWEpisodeLockup::maximumContentWidthForStyle(style);
  }
  // From the cache; the lockup's estimate stored on a miss.
  static double estimatedHeightForWidth(double width, uint64_t style);
  static double estimatedHeightForWidth(double width, bool showsArtwork) {
    return estimatedHeightForWidth(width, styleForWidth(width, showsArtwork));
  }

  const std::shared_ptr<BWEpisodeLockup>& episodeLockup();
  const plat::ui::ViewRef& lockupContainer();

  uint64_t style() { return episodeLockup()->style(); }
  void setStyle(uint64_t style);
  const BWEpisode& episode() { return episodeLockup()->episode(); }
  void setEpisode(const BWEpisode& episode);
  bool isExpanded() { return episodeLockup()->isExpanded(); }
  void setExpanded(bool expanded);
  bool isPlaying() { return episodeLockup()->isPlaying(); }
  void setPlaying(bool playing) { episodeLockup()->setPlaying(playing); }
  const std::shared_ptr<BWEpisodeActionController>& actionController() { return episodeLockup()->actionController(); }
  void dismissActionSheetsAndPopovers() { episodeLockup()->dismissActionSheetsAndPopovers(); }
  void updateActionSheetsAndPopovers() { episodeLockup()->updateActionSheetsAndPopovers(); }
  void fixEmptyTextContainers() { episodeLockup()->fixEmptyTextContainers(); }
  void setColorTheme(const std::optional<BWColorTheme>& theme) { episodeLockup()->setColorTheme(theme); }
  void updateOverlayForSelectedOrIsNew();
  void updateCurrentRowHeight();

  void setEditing(bool editing, bool animated) override;
  void setHighlighted(bool highlighted) override;
  void setSelected(bool selected) override;
  void prepareForReuse() override;
  void layoutSubviews() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  plat::ui::ViewRef hitTest(plat::image::Point point) override;
  static void clearLayer(plat::ui::Layer& layer);

  // The base cell's more action is not used: its button is off and a tap does nothing.
  void moreButtonTapped() override {}

  void lockupMoreButtonTapped(BWEpisodeLockup& lockup, plat::ui::Button& button) override;
  void lockupDidChangeSize(BWEpisodeLockup& lockup) override;

 protected:
  void setSwipeState(uint64_t state) override;

 private:
  std::shared_ptr<BWEpisodeLockup> lockup_;
  plat::ui::ViewRef container_;
};
