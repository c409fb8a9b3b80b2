/*
 * Ties a row to its episode: setEpisode() stores it, asks the shared player about it and hands the
 * answer to the mark. prepareForReuse() takes the same path with a null episode, which clears
 * both. The artwork token is owned here and is released on replacement or destruction, not on
 * reuse.
 */
#include "podcasts/Source/QTV/BWTVEpisodeGenericCell.h"

#include "platform/ui/Control.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/QTV/TableViewCellBWTVFloatingAdditions.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeGenericCell, "TableViewCell");

BWTVEpisodeGenericCell::BWTVEpisodeGenericCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

BWTVEpisodeGenericCell::~BWTVEpisodeGenericCell() {
  if (artworkToken_) plat::LocalNotificationCenter::shared().removeObserver(artworkToken_);
}

const std::shared_ptr<BWTVEpisodePlayStatusView>& BWTVEpisodeGenericCell::playStatusView() {
  if (!playStatus_) playStatus_ = std::make_shared<BWTVEpisodePlayStatusView>();
  return playStatus_;
}

void BWTVEpisodeGenericCell::configureSubviews() {
  contentView()->addSubview(playStatusView());
  // layoutSubviews() takes the mark's size from its frame, so the mark must be sized before the
  // first layout.
  playStatusView()->sizeToFit();
}

void BWTVEpisodeGenericCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double h = contentView()->bounds().size.height;
  const plat::image::Size mark = playStatusView()->frame().size;
  playStatusView()->setFrame(plat::image::makeRect(20, RWRoundToPixel((h - mark.height) * 0.5), mark.width, mark.height));
}

void BWTVEpisodeGenericCell::setEpisode(const BWEpisode& episode) {
  episode_ = episode;
  bool playing = false;
  if (episode_) {
    auto player = BWPlayerController::sharedInstance();
    // A paused player leaves the mark off even when this episode is its current one. The answer is
    // taken only at this moment; a later change in playback has to come through setPlaying() or
    // another setEpisode().
    playing = player && player->isPlaying() && player->isPlayingEpisodeUuid(episode_.uuid());
  }
  setPlaying(playing);
}

void BWTVEpisodeGenericCell::setArtworkObservation(plat::LocalNotificationCenter::Token token) {
  // Handing in the token already held must not remove it, or the row would keep a dead
  // observation. Zero means none, so passing 0 just ends the current one.
  if (artworkToken_ && artworkToken_ != token) plat::LocalNotificationCenter::shared().removeObserver(artworkToken_);
  artworkToken_ = token;
}

void BWTVEpisodeGenericCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  setEpisode(BWEpisode());
}

void BWTVEpisodeGenericCell::ensureFocusedFloatingContentView() {
  TableViewCell::ensureFocusedFloatingContentView();
  auto floating = TableViewCellBWTVFloatingAdditions::floatingContentView(*this);
  if (floating && !floating->backgroundColorForState(plat::ui::controlstate::kSelected))
    floating->setBackgroundColorForState(ViewBWTVAdditions::bw_selectedCellColor(*this),
                                         plat::ui::controlstate::kSelected);
}

void BWTVEpisodeGenericCell::describe(plat::Value::Dict& out) const {
  TableViewCell::describe(out);
  if (episode_) out["episode"] = plat::Value::string(episode_.uuid());
}
