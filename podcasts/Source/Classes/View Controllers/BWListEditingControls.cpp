/*
 * Builds the editing buttons on first request and routes their taps to the owner, while the screen
 * serves as their registered target. Each bar item for mark, save and delete wraps the matching
 * button, so retitling a button also changes what its item shows. Selection questions read the
 * owner's current paths on every call and keep no copy. The mark sheet is the one piece of running
 * state: its id is non-zero while a sheet awaits its answer, and that answer comes back through a
 * handler that first checks the screen is still alive.
 */
#include "podcasts/Source/Classes/View Controllers/BWListEditingControls.h"

#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsObject.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"

using plat::ui::ViewAnimation;

namespace {

constexpr plat::image::Color kRed{1, 0.231, 0.188, 1};

}  // namespace

// Only stores the two references, so it may run while the screen is still being constructed. Both
// must outlive this object.
BWListEditingControls::BWListEditingControls(plat::ui::ViewController& screen, Owner& owner, Options options)
    : screen_(screen), owner_(owner), options_(options) {}

// Font and title are set before sizeToFit(), because the fitted size depends on both.
std::shared_ptr<plat::ui::Button> BWListEditingControls::makeButton(const std::string& key) {
  auto button = plat::ui::Button::buttonWithType(1);
  button->titleLabel()->setFont(FontBWAdditions::buttonFont());
  button->setTitle(RWLocalization::string(key), plat::ui::controlstate::kNormal);
  button->sizeToFit();
  return button;
}

// The screen stays the buttons' target, as it is the one they act on.
const std::shared_ptr<plat::ui::Button>& BWListEditingControls::markButton() {
  // The handler captures this object as a raw pointer, so these controls must live as long as the
  // button can still send taps. The other buttons follow the same pattern.
  if (!markButton_) {
    markButton_ = makeButton("MARK_SINGULAR");
    markButton_->addTarget(&screen_, "markButtonTapped:",
                           [this](plat::ui::Control&) { owner_.markButtonTapped(); },
                           plat::ui::controlevent::kTouchUpInside);
  }
  return markButton_;
}

const std::shared_ptr<plat::ui::Button>& BWListEditingControls::saveButton() {
  if (!saveButton_) {
    saveButton_ = makeButton("SAVE_SINGULAR");
    saveButton_->addTarget(&screen_, "saveButtonTapped:",
                           [this](plat::ui::Control&) { owner_.saveButtonTapped(); },
                           plat::ui::controlevent::kTouchUpInside);
  }
  return saveButton_;
}

const std::shared_ptr<plat::ui::Button>& BWListEditingControls::deleteButton() {
  if (!deleteButton_) {
    deleteButton_ = makeButton("DELETE_SINGULAR");
    deleteButton_->setTitleColor(kRed, plat::ui::controlstate::kNormal);
    deleteButton_->addTarget(&screen_, "removeSelectedItems:",
                             [this](plat::ui::Control&) { owner_.removeSelectedItems(); },
                             plat::ui::controlevent::kTouchUpInside);
  }
  return deleteButton_;
}

const std::shared_ptr<plat::ui::Button>& BWListEditingControls::downloadButton() {
  if (!downloadButton_) {
    namespace ar = plat::ui::autoresizing;
    // This title stays as made here: updateTitleAndButtons() retitles only the delete, save and
    // mark buttons. With all four margins flexible, the button keeps its size when its container
    // is resized.
    downloadButton_ = makeButton("Download All");
    downloadButton_->setAutoresizingMask(ar::kFlexibleLeftMargin | ar::kFlexibleRightMargin |
                                         ar::kFlexibleTopMargin | ar::kFlexibleBottomMargin);
    downloadButton_->addTarget(&screen_, "downloadAll:",
                               [this](plat::ui::Control&) { owner_.downloadAll(); },
                               plat::ui::controlevent::kTouchUpInside);
  }
  return downloadButton_;
}

const plat::ui::BarButtonItemRef& BWListEditingControls::doneButtonItem() {
  if (!doneItem_)
    doneItem_ = plat::ui::BarButtonItem::withSystemItem(
        plat::ui::BarButtonItem::SystemItem::kDone,
        [this](plat::ui::BarButtonItem&) { owner_.finishEditing(); });
  return doneItem_;
}

const plat::ui::BarButtonItemRef& BWListEditingControls::markButtonItem() {
  // Goes through markButton(), so asking for the item first also creates the button, and both
  // accessors share one instance.
  if (!markItem_) markItem_ = plat::ui::BarButtonItem::withCustomView(markButton());
  return markItem_;
}

const plat::ui::BarButtonItemRef& BWListEditingControls::saveButtonItem() {
  if (!saveItem_) saveItem_ = plat::ui::BarButtonItem::withCustomView(saveButton());
  return saveItem_;
}

const plat::ui::BarButtonItemRef& BWListEditingControls::deleteButtonItem() {
  if (!deleteItem_) deleteItem_ = plat::ui::BarButtonItem::withCustomView(deleteButton());
  return deleteItem_;
}

const std::shared_ptr<BWToolbar>& BWListEditingControls::toolbarHeader() {
  if (!toolbarHeader_) renewToolbarHeader();
  return toolbarHeader_;
}

const std::shared_ptr<BWToolbar>& BWListEditingControls::renewToolbarHeader() {
  // The returned reference is to the member itself and shows the new toolbar after a renewal. A
  // caller that wants to compare old with new must copy the pointer first.
  toolbarHeader_ = plat::ui::View::make<BWToolbar>();
  toolbarHeader_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  return toolbarHeader_;
}

// ---- Selection ----

void BWListEditingControls::updateTitleAndButtons(plat::ui::NavigationItem& item, uint64_t n, bool editing,
                                                  const std::string& title) {
  // With 0 selected, or outside editing, the screen's title shows. While editing, 1 gives the
  // fixed single text and 5 puts the localized number 5 into the count format.
  if (n == 0 || !editing)
    item.setTitle(title);
  else if (n == 1)
    item.setTitle(RWLocalization::string("ONE_SELECTED_FORMAT"));
  else
    item.setTitle(plat::text::format(RWLocalization::format("COUNT_SELECTED_FORMAT", "%@ Selected"),
                                     RWAccessibilityLocalizedNumber(int64_t(n))));
  // Zero shares the singular form: 0 and 1 give DELETE_SINGULAR, 2 gives DELETE_PLURAL. This
  // follows n alone, whether or not the screen is editing.
  const char* suffix = n < 2 ? "_SINGULAR" : "_PLURAL";
  // Titles change without animation, and each button is refitted after its new text is in place,
  // since the plural may need another width.
  ViewAnimation::performWithoutAnimation([&] {
    deleteButton()->setTitle(RWLocalization::string(std::string("DELETE") + suffix), plat::ui::controlstate::kNormal);
    saveButton()->setTitle(RWLocalization::string(std::string("SAVE") + suffix), plat::ui::controlstate::kNormal);
    markButton()->setTitle(RWLocalization::string(std::string("MARK") + suffix), plat::ui::controlstate::kNormal);
    deleteButton()->sizeToFit();
    saveButton()->sizeToFit();
    markButton()->sizeToFit();
  });
  // The save button's enabled state is left to the caller, which gets it from canSaveSelection().
  markButton()->setEnabled(n > 0);
  deleteButton()->setEnabled(n > 0);
}

bool BWListEditingControls::canSaveSelection(uint64_t n) {
  // The count is tested first because isEntireSelectionSaved() walks the selection and answers
  // true for an empty one.
  return n > 0 && BWEpisode::isSaveSupported() && !isEntireSelectionSaved();
}

bool BWListEditingControls::isEntireSelectionSaved() {
  // One unsaved item settles the answer, so the loop stops there. A row without a managed object,
  // or of another entity, counts as unsaved. An unsaved external episode passes only when
  // externalCountsAsSaved is set. An empty selection never enters the loop and answers true.
  for (const plat::ui::IndexPath& p : owner_.editingSelection()) {
    const BWResultsObject o = owner_.editingObjectAtIndexPath(p);
    if (!o.managedObject() || o.managedObject()->entity().name() != BWEpisode::kEntityName) return false;
    const BWEpisode episode(o.managedObject());
    if (!episode.isSaved() && !(options_.externalCountsAsSaved && episode.isExternalType())) return false;
  }
  return true;
}

bool BWListEditingControls::isSelectedMediaTypeVideo() {
  // Only the first selected path is looked at, which suits the title methods: they ask only when
  // the count is 1.
  const auto selected = owner_.editingSelection();
  if (selected.empty()) return false;
  const plat::objectgraph::ObjectRef object = owner_.editingObjectAtIndexPath(selected.front()).managedObject();
  if (!object) return false;
  const std::string& entity = object->entity().name();
  if (entity == BWEpisode::kEntityName) return BWEpisode(object).isVideo();
  if (entity == BWPodcastPlaylistSettings::kEntityName) {
    const BWPodcast podcast = BWPodcastPlaylistSettings(object).podcast();
    if (!podcast) return false;
    // A podcast row has no media type of its own, so its episodes are counted: no match for the
    // audio predicate means video, a single match means not video.
    return BWPodcastUtil::episodeCountForPredicate(PredicateBWAdditions::AND(
               BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast.uuid()),
               BWEpisodePredicate::predicateForAudio(true))) == 0;
  }
  return false;
}

std::string BWListEditingControls::markAsPlayedTitleForCount(uint64_t count) {
  // Only a count of exactly 1 looks at the selection; 0 takes the multiple form, as 2 does.
  if (count == 1)
    return RWLocalization::string(isSelectedMediaTypeVideo() ? "MARK_PLAYED_SINGLE_VIDEO" : "MARK_PLAYED_SINGLE_AUDIO");
  return RWLocalization::string("MARK_PLAYED_MULTIPLE");
}

std::string BWListEditingControls::markAsUnplayedTitleForCount(uint64_t count) {
  if (count == 1)
    return RWLocalization::string(isSelectedMediaTypeVideo() ? "MARK_UNPLAYED_SINGLE_VIDEO"
                                                             : "MARK_UNPLAYED_SINGLE_AUDIO");
  return RWLocalization::string("MARK_UNPLAYED_MULTIPLE");
}

// ---- Mark sheet ----

void BWListEditingControls::presentMarkSheet(const std::string& playedTitle,
                                             const std::optional<std::string>& unplayedTitle) {
  // Action indexes follow the order of the pushes: played is 0, then unplayed 1 and cancel 2, or
  // cancel 1 when there is no unplayed title.
  const bool withUnplayed = unplayedTitle.has_value();
  plat::ui::Alert sheet;
  sheet.style = plat::ui::Alert::Style::kActionSheet;
  sheet.actions.push_back({playedTitle});
  if (withUnplayed) sheet.actions.push_back({*unplayedTitle});
  sheet.actions.push_back({RWLocalization::string("Cancel"), plat::ui::AlertAction::Style::kCancel});
  // The screen owns these controls: while it lives, so do they.
  std::weak_ptr<plat::ui::ViewController> weak = screen_.self();
  // The handler is built before present() returns the id, so both share this box, which is filled
  // once the id is known.
  auto id = std::make_shared<uint64_t>(0);
  *id = plat::ui::AlertCenter::shared().present(
      std::move(sheet), [weak, id, withUnplayed, this](size_t action, const std::vector<std::string>&) {
        // Locking the screen also guards the captured this pointer, because the screen owns these
        // controls.
        auto screen = weak.lock();
        if (!screen) return;
        // Clears the id only if it is still this sheet's. If sheet 7 was dismissed and sheet 8
        // shown before 7's answer arrives, 8 stays recorded.
        if (markSheetId_ == *id) markSheetId_ = 0;
        if (action == 0) owner_.markSelectedItems(true);
        // Without an unplayed title, index 1 is cancel, so the index alone can't decide.
        if (action == 1 && withUnplayed) owner_.markSelectedItems(false);
      });
  markSheetId_ = *id;
}

// Answered with its cancel action, which runs nothing.
void BWListEditingControls::dismissMarkSheet(size_t cancelIndex) {
  // The caller must pass the index that cancel has in the sheet shown: 1 without an unplayed
  // action, 2 with one. Passing 1 to a three-action sheet would mark the selection unplayed.
  if (!markSheetId_) return;
  const uint64_t id = markSheetId_;
  // Cleared before answering, so markSheetId() reads 0 at once, even though the handler runs
  // later.
  markSheetId_ = 0;
  (void)plat::ui::AlertCenter::shared().answer(id, cancelIndex);
}
