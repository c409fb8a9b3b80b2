// BWEpisodeCell: an episode row of a table list: one BWEpisodeLockup filling
// the content view, to which it passes the episode, style, expansion,
// playing and editing state and the colour theme; the lockup's more-button
// taps and size changes reach the cell's delegate. Its height is the
// lockup's at the row's content width plus 2 points. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/TableViewCell.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

class BWEpisodeCell;

class BWEpisodeCellDelegate {
 public:
  virtual ~BWEpisodeCellDelegate() = default;
  virtual void cellMoreButtonTapped(BWEpisodeCell& cell, plat::ui::Button& button) = 0;
  virtual void cellDidChangeSize(BWEpisodeCell& cell) = 0;
};

// What the lists ask of any episode cell.
class BWEpisodeCellProtocol {
 public:
  virtual ~BWEpisodeCellProtocol() = default;
  virtual const BWEpisode& episode() = 0;
  virtual void setEpisode(const BWEpisode& episode) = 0;
  virtual bool isPlaying() = 0;
  virtual void setPlaying(bool playing) = 0;
};

class BWEpisodeCell : public plat::ui::TableViewCell, public BWEpisodeLockupDelegate, public BWEpisodeCellProtocol {
  PLAT_UI_CLASS(BWEpisodeCell)
 public:
  static constexpr double kExtraHeight = 2;

  explicit BWEpisodeCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                         std::string reuseIdentifier = "");
  ~BWEpisodeCell() override;

  static uint64_t styleForWidth(double width, bool showsArtwork) {
    return BWEpisodeLockup::styleForWidth(width, showsArtwork);
  }
  static plat::image::Size artworkSizeForStyle(uint64_t style) { return BWEpisodeLockup::artworkSizeForStyle(style); }
  static double maximumContentWidthForStyle(uint64_t style) {
    return BWEpisodeLockup::maximumContentWidthForStyle(style);
  }
  static double estimatedHeightForWidth(double width, uint64_t style) {
    return BWEpisodeLockup::estimatedHeightForWidth(width, style);
  }
  static double estimatedHeightForWidth(double width, bool showsArtwork) {
    return estimatedHeightForWidth(width, styleForWidth(width, showsArtwork));
  }

  BWEpisodeCellDelegate* delegate() const { return delegate_; }
  void setDelegate(BWEpisodeCellDelegate* delegate) { delegate_ = delegate; }
  // Made on first use.
  const std::shared_ptr<BWEpisodeLockup>& episodeLockup();

  uint64_t style() { return episodeLockup()->style(); }
  void setStyle(uint64_t style);
  const BWEpisode& episode() override { return episodeLockup()->episode(); }
  void setEpisode(const BWEpisode& episode) override;
  bool isExpanded() { return episodeLockup()->isExpanded(); }
  void setExpanded(bool expanded);
  bool isPlaying() override { return episodeLockup()->isPlaying(); }
  void setPlaying(bool playing) override { episodeLockup()->setPlaying(playing); }
  bool shouldShowNowPlaying() { return episodeLockup()->shouldShowNowPlaying(); }
  void setShouldShowNowPlaying(bool on) { episodeLockup()->setShouldShowNowPlaying(on); }
  const std::shared_ptr<BWEpisodeActionController>& actionController() { return episodeLockup()->actionController(); }
  void dismissActionSheetsAndPopovers() { episodeLockup()->dismissActionSheetsAndPopovers(); }
  void updateActionSheetsAndPopovers() { episodeLockup()->updateActionSheetsAndPopovers(); }
  void fixEmptyTextContainers() { episodeLockup()->fixEmptyTextContainers(); }
  // A missing theme changes nothing.
  void setColorTheme(const std::optional<BWColorTheme>& theme);
  const plat::ui::ViewRef& multipleSelectionBackgroundView() const { return multipleSelectionBackground_; }
  void updateCurrentRowHeight();
  void updateOverlayForIsNew() { setNeedsLayout(); }

  void setEditing(bool editing, bool animated) override;
  void prepareForReuse() override;
  void layoutSubviews() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  // Adds "episode" (uuid), "playing", "expanded" and "style".
  void describe(plat::Value::Dict& out) const override;

  void lockupMoreButtonTapped(BWEpisodeLockup& lockup, plat::ui::Button& button) override;
  void lockupDidChangeSize(BWEpisodeLockup& lockup) override;

 private:
  void setupCell();

  BWEpisodeCellDelegate* delegate_ = nullptr;
  std::shared_ptr<BWEpisodeLockup> lockup_;
  plat::ui::ViewRef multipleSelectionBackground_;
};
