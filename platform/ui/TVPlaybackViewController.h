// plat::ui::TVPlaybackViewController: the TV playback interface's playback
// screen. It shows what a TVPlayback plays (the current item's title and
// artwork, elapsed time and duration, the state) and drives it from the
// remote: Select or Play/Pause toggles play and pause, Left and Right move
// 10 s back and on, Down offers the subtitle options as an action sheet
// (when the item has any), and Menu leaves (the container pops or
// dismisses the screen: the screen does not handle it).
//
// The screen reads the playback again on its state-changed, current-item
// and metadata notices, and its times and state on each elapsed-time
// update; it draws nothing of its own between them. It keeps the playback for its whole
// life. Main thread.
//
//   auto screen = std::make_shared<TVPlaybackViewController>(playback, TVPlaybackViewController::Options{});
//   navigation->pushViewController(screen, true);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Press.h"
#include "platform/ui/TVPlayback.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

class TVPlaybackViewController : public ViewController {
  PLAT_UI_CLASS(TVPlaybackViewController)
 public:
  static constexpr double kSkipSeconds = 10;
  struct Options {
    // Whether the screen lets the playback go when it leaves (kept here: the
    // screen holds it for its own life either way).
    bool invalidatePlaybackWhenDone = false;
    // 1 plays what the playback holds now.
    int64_t initialPlaybackType = 1;
  };

  TVPlaybackViewController(std::shared_ptr<TVPlayback> playback, Options options);
  ~TVPlaybackViewController() override;

  const std::shared_ptr<TVPlayback>& playback() const { return playback_; }
  const Options& options() const { return options_; }
  // While the item loads, its title shows (else the title waits for it).
  bool showsTitleWhileLoading() const { return showsTitleWhileLoading_; }
  void setShowsTitleWhileLoading(bool shows);

  // "m:ss" (or "h:mm:ss" from an hour on); negative and NaN as 0.
  static std::string formatTime(double seconds);

  // Reads the playback into the views.
  void refresh();
  // The elapsed time, duration and state alone.
  void refreshTimes();
  // The shown texts (the view is loaded first).
  std::string titleText();
  std::string timeText();
  std::string stateText();

  bool pressEnded(const Press& press) override;
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;

 protected:
  void loadView() override;

 private:
  void handle(Press::Type type);
  void offerSubtitles();
  void loadArtwork();

  std::shared_ptr<TVPlayback> playback_;
  Options options_;
  bool showsTitleWhileLoading_ = false;
  std::shared_ptr<View> surface_;
  std::shared_ptr<Label> title_;
  std::shared_ptr<Label> time_;
  std::shared_ptr<Label> state_;
  std::shared_ptr<ImageView> artwork_;
  std::string artworkKey_;
  std::vector<LocalNotificationCenter::Token> tokens_;
  std::string elapsedToken_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace plat::ui
