// BWTVEpisodeDescriptionViewController: an episode's description over the
// whole screen, in a scroll view. The TV screens' own work fills in its
// look; what the description action needs is here. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

class BWEpisode;
namespace plat::ui {
class Label;
class ScrollView;
}  // namespace plat::ui

class BWTVEpisodeDescriptionViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVEpisodeDescriptionViewController)
 public:
  // Reads the episode's uuid, title and description at once (on the
  // caller's thread, which is the episode's context's).
  explicit BWTVEpisodeDescriptionViewController(const BWEpisode& episode);

  const std::string& episodeUuid() const { return uuid_; }
  const std::string& descriptionText() const { return text_; }

 protected:
  void viewDidLoad() override;

 private:
  std::string uuid_;
  std::string text_;
  std::shared_ptr<plat::ui::ScrollView> scroll_;
  std::shared_ptr<plat::ui::Label> label_;
};
