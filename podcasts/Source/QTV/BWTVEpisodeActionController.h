// BWTVEpisodeActionController: the actions the TV offers for an episode of a
// list: play next, add to Up Next, mark unplayed, mark played and view
// description, in that order, then the auxiliary actions a screen adds
// (the lists' own delete action). Unlike the base it offers no view-document
// action. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionFactory.h"

class BWTVEpisodeActionController : public BWEpisodeActionController {
 public:
  using BWEpisodeActionController::BWEpisodeActionController;
  std::vector<ActionRef> allActions() override {
    using F = BWEpisodeActionFactory;
    std::vector<ActionRef> all = {F::playNextAction(), F::addToUpNextAction(), F::markUnplayedAction(),
                                  F::markPlayedAction(), F::viewDescriptionAction()};
    if (auxilary_) all.insert(all.end(), auxilary_->begin(), auxilary_->end());
    return all;
  }

  // Null until a screen sets them.
  const std::shared_ptr<std::vector<ActionRef>>& auxilaryActions() const { return auxilary_; }
  void setAuxilaryActions(std::shared_ptr<std::vector<ActionRef>> actions) { auxilary_ = std::move(actions); }

 private:
  std::shared_ptr<std::vector<ActionRef>> auxilary_;
};
