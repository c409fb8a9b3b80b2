/*
 * Opens an episode's action sheet from the control socket by building a lockup for the episode,
 * off screen, and tapping its more button. The sheet thus comes from the same code a list row
 * uses, and a presenter standing in for the list shows whatever its actions open over the root
 * controller. Lockup and presenter outlive the command, since the sheet is answered later.
 */
#include "podcasts/Source/Control/BWActionScreens.h"

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWMoreActionSheetAction.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"
#include "podcasts/Source/Control/BWScreenCommands.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

namespace {

// What an episode list is to its cells' action controllers: it presents
// what an action opens, over the root.
class RootPresenter : public RWActionControllerDelegate {
 public:
  bool isHorizontallyCompact() override { return false; }
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef& controller, bool animated,
                             std::function<void()> completion) override {
    // With no root controller nothing is presented, and the completion is not run.
    if (auto root = BWTVApplicationController::shared().rootViewController())
      root->present(controller, animated, std::move(completion));
  }
};

}  // namespace

void BWActionScreens::install() {
  BWScreenCommands::registerScreen("episode-actions", [](const std::vector<std::string>& args)
                                                          -> plat::StatusOr<plat::ui::ViewControllerRef> {
    if (args.size() != 1) return plat::invalidArgumentError("usage: show episode-actions UUID");
    auto ctx = BWLibrary::sharedInstance().mainQueueContext();
    BWEpisode episode;
    // The lookup runs on the context's queue; an unknown uuid leaves the episode empty, which the
    // next line answers as not found.
    ctx->performAndWait([&] { episode = BWEpisode::episodeForUuid(*ctx, args[0]); });
    if (!episode) return plat::notFoundError("no episode with that uuid");
    // One lockup for the sheet, kept until the next: its more action is the
    // one a row's more button runs.
    static auto& presenter = *new RootPresenter();
    // Both objects are allocated once and not deleted, so the delegate pointer handed to a lockup
    // stays valid until the process ends.
    static auto& lockup = *new std::shared_ptr<BWEpisodeLockup>();
    // A sheet still open from an earlier command is closed while its lockup exists; the assignment
    // below then lets that lockup go.
    if (lockup) lockup->dismissActionSheetsAndPopovers();
    lockup = std::make_shared<BWEpisodeLockup>();
    // Delegate and episode are set before the tap, because the tap is what opens the sheet.
    lockup->actionController()->setDelegate(&presenter);
    lockup->setEpisode(episode);
    const auto& more = lockup->moreAction();
    more->buttonTapped(more->button().get());
    // Success with no controller: the tap has done the presenting, so there is none to hand back.
    return plat::ui::ViewControllerRef();
  });
}
