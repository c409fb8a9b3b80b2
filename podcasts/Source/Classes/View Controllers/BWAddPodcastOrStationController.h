// BWAddPodcastOrStationController: the flows that add to the library: a
// podcast by its feed URL (a dialog whose Subscribe hands the field's text,
// one second later, to the subscription manager, which alone judges it) and
// a new, empty station by its title (an empty title creates nothing). The
// plus item's sheet leads to either (stations only once the library holds a
// podcast that is not hidden). The dialogs are the toolkit's in-app alerts.
// Main thread, but createAndSaveStationWithTitle, which runs on the
// library's main-or-private context.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"

class BWAddPodcastOrStationController : public std::enable_shared_from_this<BWAddPodcastOrStationController> {
 public:
  static constexpr double kSubscribeDelay = 1.0;

  const plat::ui::BarButtonItemRef& plusButtonItem();
  void plusButtonPressed();
  void presentAddPodcastUI() { presentAddPodcastUIWithUrl(std::nullopt); }
  void presentAddPodcastUIWithUrl(const std::optional<std::string>& url);
  virtual void performSubscribe(const std::string& url);
  virtual ~BWAddPodcastOrStationController() = default;
  void presentAddStationUI();
  void presentStationWithTitle(const std::string& title);
  // Saved, and the stations marked for cloud sync; its context's object.
  static BWPlaylist createAndSaveStationWithTitle(const std::string& title);
  static bool userHasSomePodcasts();
  // The alert the last dialog or sheet is (0: none yet).
  uint64_t lastAlertId() const { return lastAlert_; }

 private:
  plat::ui::BarButtonItemRef plus_;
  uint64_t lastAlert_ = 0;
};
