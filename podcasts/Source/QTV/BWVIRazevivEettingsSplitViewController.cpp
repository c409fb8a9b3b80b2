/*
 * Builds a two-column settings screen for one podcast in two stages: the constructor stores the
 * podcast and delegate and sets the title, then viewDidLoad creates the panes from what is stored.
 * A delegate replaced between the two stages is therefore the one the table receives.
 */
#include "podcasts/Source/QTV/BWVIRazevivEettingsSplitViewController.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/QTV/BWTVPodcastInfoViewController.h"
#include "podcasts/Source/QTV/BWVIRazevivEettingsListViewController.h"

PLAT_UI_REGISTER_CLASS(BWVIRazevivEettingsSplitViewController, "BWTVSettingsSplitViewController");

BWVIRazevivEettingsSplitViewController::BWVIRazevivEettingsSplitViewController(
    const BWPodcast& podcast, std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate)
    : podcast_(podcast), delegate_(std::move(delegate)) {
  _updateTitle();
}

BWVIRazevivEettingsSplitViewController::~BWVIRazevivEettingsSplitViewController() = default;

// A podcast titled "News" gives "News Settings". A null podcast is not asked for its title and
// takes the plain form.
void BWVIRazevivEettingsSplitViewController::_updateTitle() {
  const std::string title = podcast_ ? podcast_.title() : std::string();
  // The title is an argument of the format, never a format of its own.
  setTitle(title.empty() ? RWLocalization::string("Settings")
                         : plat::text::format(RWLocalization::format("%@ Settings"), title));
}

void BWVIRazevivEettingsSplitViewController::viewDidLoad() {
  BWTVSettingsSplitViewController::viewDidLoad();
  info_ = plat::ui::ViewController::make<BWTVPodcastInfoViewController>(podcast_);
  // For a null podcast settings_ and nav_ stay null, so the right column is passed as null beside
  // the info pane.
  if (podcast_) {
    settings_ = plat::ui::ViewController::make<BWVIRazevivEettingsListViewController>(podcast_.uuid(), delegate_);
    nav_ = plat::ui::ViewController::make<plat::ui::NavigationController>(settings_);
  }
  setViewControllers(info_, nav_);
}

void BWVIRazevivEettingsSplitViewController::setSettingsDelegate(
    std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate) {
  delegate_ = std::move(delegate);
  // settings_ stays null after loading when there is no podcast, hence the second test.
  if (isViewLoaded() && settings_) settings_->setDelegate(delegate_);
}
