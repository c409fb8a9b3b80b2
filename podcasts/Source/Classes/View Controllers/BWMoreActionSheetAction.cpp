/*
 * Builds the action that opens a sheet of a controller's available actions. Setup has two stages:
 * the constructor sets the titles, and action() installs the blocks once a shared_ptr owns the
 * object, because the press block needs a weak reference to it. The controller is consulted when a
 * block runs, so the sheet's contents and its title follow the action object of that moment.
 */
#include "podcasts/Source/Classes/View Controllers/BWMoreActionSheetAction.h"

#include <mutex>

#include "platform/device/Hardware.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

BWMoreActionSheetAction::BWMoreActionSheetAction()
    : RWActionSheetAction(RWLocalization::string("MORE_ACTIONS"), nullptr) {
  setCancelTitle(RWLocalization::string("Cancel"));
}

std::shared_ptr<BWMoreActionSheetAction> BWMoreActionSheetAction::action() {
  auto action = std::make_shared<BWMoreActionSheetAction>();
  action->setUpBlocks();
  return action;
}

void BWMoreActionSheetAction::setUpBlocks() {
  // The press block is stored in this action, so a strong reference would form a cycle and keep
  // the action alive for good. weak_from_this() is empty until a shared_ptr owns the object, which
  // is why this cannot run from the constructor.
  std::weak_ptr<RWAction> weak = weak_from_this();
  setActionBlock([weak](RWActionController& controller, plat::ui::View* sender) {
    // If the action has already been destroyed, the press does nothing.
    if (auto self = std::static_pointer_cast<BWMoreActionSheetAction>(weak.lock()))
      self->showActionSheetWithActions(controller.availableActions(), sender);
  });
  setConditionBlock([](RWActionController&) { return true; });
  setButtonBlock([] {
    auto button = std::make_shared<BWTouchInsetsButton>();
    button->setImage(moreIcon(), plat::ui::controlstate::kNormal, "more");
    button->setTouchInsets({-8, -12, -8, -12});
    // Comes after the image is set, because the fitted size depends on the button's content.
    button->sizeToFit();
    return std::static_pointer_cast<plat::ui::Button>(button);
  });
  if (plat::device::interfaceIdiom() == 2)
    setTitleForAlertControllerBlock([](RWActionSheetAction& action) -> std::optional<std::string> {
      // An action without a controller has no object to name, so the sheet gets no title.
      RWActionController* controller = action.controller();
      return controller ? titleForActionObject(controller->actionObject()) : std::nullopt;
    });
}

plat::image::ImageRef BWMoreActionSheetAction::moreIcon() {
  static std::once_flag once;
  static plat::image::ImageRef icon;
  std::call_once(once, [] {
    plat::image::ImageRef more = ImageRWAdditions::uncachedImageNamed("more");
    // call_once does not run again after this return, so a missing image leaves the icon null for
    // the rest of the process, and callers receive that null.
    if (!more) return;
    // Snapped to whole points so the dots stay sharp; a template, so it
    // takes the tint of its button.
    icon = ImageRWAdditions::imageInRectWithBacking(more, {{0, 0}, {24, 28}}, {0, 0, 0, 0}, false,
                                                    plat::device::mainScreenScale());
    if (icon) icon = icon->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate);
  });
  return icon;
}

std::optional<std::string> BWMoreActionSheetAction::titleForEpisode(const std::string& episodeTitle,
                                                                    const std::string& podcastTitle) {
  // The quotation marks come from a localized format, so a translation can supply its own. An
  // empty title skips the format; otherwise the result would be a bare pair of quotes.
  const std::string quoted = episodeTitle.empty()
                                 ? std::string()
                                 : plat::text::format(RWLocalization::format("\u201c%@\u201d"), episodeTitle);
  if (!episodeTitle.empty() && !podcastTitle.empty()) return quoted + "\n" + podcastTitle;
  if (!episodeTitle.empty()) return quoted;
  if (!podcastTitle.empty()) return podcastTitle;
  return std::nullopt;
}

std::optional<std::string> BWMoreActionSheetAction::titleForActionObject(const std::any& object) {
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so the types
  // can be tried in turn. The match is on the exact stored type.
  if (const auto* episode = std::any_cast<BWEpisode>(&object)) {
    // A null episode gives no title at all, whereas a null podcast or station below gives an empty
    // string.
    if (!*episode) return std::nullopt;
    const BWPodcast podcast = episode->podcast();
    // An episode without a podcast passes an empty podcast title, which leaves the quoted episode
    // title alone on one line.
    return titleForEpisode(episode->bestTitle(), podcast ? podcast.title() : std::string());
  }
  if (const auto* podcast = std::any_cast<BWPodcast>(&object)) return *podcast ? podcast->title() : std::string();
  if (const auto* station = std::any_cast<BWPlaylist>(&object)) return *station ? station->title() : std::string();
  return std::nullopt;
}
