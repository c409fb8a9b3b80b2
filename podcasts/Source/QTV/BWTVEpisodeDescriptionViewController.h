// BWTVEpisodeDescriptionViewController: an episode's whole title and
// description over the whole screen, scrolled by Up and Down: the title is
// the best title in typographic quotes, the text the best description (an
// HTML description with its markup stripped), both plain text. Play/Pause
// pauses what plays, else asks the delegate to play this episode; Menu
// returns. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Externals/RWTVSupport/RWTVScrollingTextViewController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"

namespace plat::ui {
class GestureRecognizer;
}  // namespace plat::ui

class BWTVEpisodeDescriptionViewControllerDelegate;

class BWTVEpisodeDescriptionViewController : public RWTVScrollingTextViewController {
  PLAT_UI_CLASS(BWTVEpisodeDescriptionViewController)
 public:
  // Reads the episode at once (on the caller's thread, the episode's context's).
  explicit BWTVEpisodeDescriptionViewController(const BWEpisode& episode);
  ~BWTVEpisodeDescriptionViewController() override;

  const BWEpisode& episode() const { return episode_; }
  void setEpisode(const BWEpisode& episode);
  std::shared_ptr<BWTVEpisodeDescriptionViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWTVEpisodeDescriptionViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<plat::ui::GestureRecognizer>& playButtonRecognizer() const { return playButtonRecognizer_; }
  void playPauseButtonAction();

  const std::string& episodeUuid() const { return uuid_; }

 protected:
  void viewDidLoad() override;

 private:
  std::string _fetchTitle() const;
  std::string _fetchDescription() const;

  BWEpisode episode_;
  std::string uuid_;
  std::weak_ptr<BWTVEpisodeDescriptionViewControllerDelegate> delegate_;
  std::shared_ptr<plat::ui::GestureRecognizer> playButtonRecognizer_;
};
