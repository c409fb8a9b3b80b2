/*
 * Shows a playback on a screen-sized view and turns the remote's presses into calls on it.
 * loadView builds the views, one recognizer per press type and the observers, then fills the
 * labels through refresh. From then on notices lead to refresh, elapsed-time updates to
 * refreshTimes and presses to handle, and each reads the playback again instead of trusting what
 * the event carried. The views are null until loadView has run, so the text getters and the focus
 * answer call view() first.
 */
#include "platform/ui/TVPlaybackViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TVMetadataKeys.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TVPlaybackViewController, "ViewController");

namespace {

// The screen's one focusable view: presses reach its recognizers, so the
// arrows act on the playback instead of moving focus.
class PlaybackSurfaceView : public View {
 public:
  using View::View;
  bool canBecomeFocused() const override { return true; }
};

const char* stateTitle(TVPlaybackState state) {
  switch (state) {
    case TVPlaybackState::kStopped: return "Stopped";
    case TVPlaybackState::kPlaying: return "Playing";
    case TVPlaybackState::kPaused: return "Paused";
    case TVPlaybackState::kLoading: return "Loading";
    case TVPlaybackState::kScanning: return "Scanning";
  }
  return "";
}

std::string textOf(const TVMediaItemRef& item, const char* key) {
  if (!item) return {};
  auto m = item->mediaItemMetadataForProperty(key);
  // A missing item, no answer and a value of another kind all read as empty text.
  return m.value && m.value->is(Kind::String) ? m.value->str() : std::string();
}

}  // namespace

TVPlaybackViewController::TVPlaybackViewController(std::shared_ptr<TVPlayback> playback, Options options)
    : playback_(std::move(playback)), options_(options) {}

TVPlaybackViewController::~TVPlaybackViewController() {
  *alive_ = false;
  for (auto t : tokens_) LocalNotificationCenter::shared().removeObserver(t);
  // The token stays empty if the view was never loaded. The playback may outlive the screen, so
  // the observer has to be taken back here.
  if (playback_ && !elapsedToken_.empty()) playback_->removeElapsedTimeObserverWithToken(elapsedToken_);
}

void TVPlaybackViewController::setShowsTitleWhileLoading(bool shows) {
  showsTitleWhileLoading_ = shows;
  // Before the view is loaded there is no label to update; loadView's closing refresh picks the
  // flag up.
  if (title_) refresh();
}

std::string TVPlaybackViewController::formatTime(double seconds) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also becomes
  // 0.
  if (!(seconds > 0)) seconds = 0;
  // The cap keeps infinity and huge values within what the cast can hold. 3725 then gives 1 hour,
  // 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
  auto total = static_cast<long long>(std::floor(std::min(seconds, 1e12)));
  char out[32];
  if (total >= 3600)
    std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(out, sizeof out, "%lld:%02lld", total / 60, total % 60);
  return out;
}

void TVPlaybackViewController::loadView() {
  const image::Rect screen = Screen::main().bounds();
  surface_ = std::make_shared<PlaybackSurfaceView>(screen);
  surface_->setBackgroundColor(image::Color{0.05, 0.05, 0.07, 1});
  setView(surface_);

  artwork_ = std::make_shared<ImageView>(image::makeRect(160, 240, 500, 500));
  surface_->addSubview(artwork_);
  title_ = std::make_shared<Label>(image::makeRect(720, 300, 1040, 120));
  title_->setFont(Font::preferred(TextStyle::kTitle2));
  title_->setNumberOfLines(2);
  time_ = std::make_shared<Label>(image::makeRect(720, 460, 1040, 60));
  time_->setFont(Font::preferred(TextStyle::kHeadline));
  state_ = std::make_shared<Label>(image::makeRect(720, 540, 1040, 60));
  state_->setFont(Font::preferred(TextStyle::kBody));
  for (const auto& l : {title_, time_, state_}) {
    l->setTextColor(image::Color{1, 1, 1, 1});
    surface_->addSubview(l);
  }

  // One recognizer for each type, so the callback knows which press it got. Menu is left out and
  // goes on to the container.
  for (Press::Type type : {Press::Type::kSelect, Press::Type::kPlayPause, Press::Type::kLeft, Press::Type::kRight,
                           Press::Type::kDown}) {
    // The callbacks hold the screen as a plain pointer. The weak flag expires with the screen, so
    // a late call does nothing, and no callback keeps the screen alive.
    std::weak_ptr<bool> alive = alive_;
    auto tap = std::make_shared<TapGestureRecognizer>([this, alive, type](GestureRecognizer&) {
      if (alive.lock()) handle(type);
    });
    tap->setAllowedPressTypes({type});
    surface_->addGestureRecognizer(tap);
  }

  if (playback_) {
    std::weak_ptr<bool> alive = alive_;
    auto again = [this, alive](const std::string&, const ValueRef&) {
      if (alive.lock()) refresh();
    };
    auto& centre = LocalNotificationCenter::shared();
    tokens_.push_back(centre.addObserver(TVPlayback::kStateDidChange, again));
    tokens_.push_back(centre.addObserver(TVPlayback::kCurrentMediaItemDidChange, again));
    tokens_.push_back(centre.addObserver(TVPlayback::kMediaItemMetadataDidChange, again));
    // Only the times and state move with the playhead; title and artwork follow the notices.
    elapsedToken_ = playback_->addElapsedTimeObserver([this, alive](std::optional<double>, bool, double, double) {
      if (alive.lock()) refreshTimes();
    });
  }
  // Needs all three labels and the artwork view in place, so it comes last.
  refresh();
}

void TVPlaybackViewController::refresh() {
  if (!title_) return;
  TVMediaItemRef item = playback_ ? playback_->currentMediaItem() : nullptr;
  // Until the first loading is done the title stays blank, unless showsTitleWhileLoading_ is set;
  // times, state and artwork do not wait.
  bool loaded = playback_ && playback_->currentMediaItemInitialLoadingComplete();
  title_->setText(loaded || showsTitleWhileLoading_ ? textOf(item, TVMetadataKeys::kTitle) : std::string());
  refreshTimes();
  loadArtwork();
}

void TVPlaybackViewController::refreshTimes() {
  if (!time_) return;
  time_->setText(playback_ ? formatTime(playback_->elapsedTime()) + " / " + formatTime(playback_->duration()) : "");
  state_->setText(playback_ ? stateTitle(playback_->state()) : "");
}

// Starts a load only when the image key changes, since refresh runs on every notice and press and
// would otherwise fetch the same picture again.
void TVPlaybackViewController::loadArtwork() {
  TVMediaItemRef item = playback_ ? playback_->currentMediaItem() : nullptr;
  std::shared_ptr<TVImageProxy> proxy = item ? item->mediaItemMetadataForProperty(TVMetadataKeys::kArtworkImageProxy).image : nullptr;
  std::string key = proxy ? proxy->imageKey() : std::string();
  if (key == artworkKey_) return;
  // Set before the load starts: it stops a second request for this key and tells the callback
  // below which image is still wanted.
  artworkKey_ = key;
  if (!proxy) return artwork_->setImage(nullptr);
  std::weak_ptr<bool> alive = alive_;
  const auto size = artwork_->frame().size;
  proxy->load(size.width, size.height, [this, alive, key](image::ImageRef image) {
    // The image view is touched on the main queue, whatever thread the proxy answers on.
    SerialQueue::main()->async([this, alive, key, image] {
      // If the item changed from key A to key B meanwhile, A's late image is dropped here.
      if (alive.lock() && key == artworkKey_) artwork_->setImage(image, key);
    });
  });
}

std::string TVPlaybackViewController::titleText() {
  view();
  return title_->text();
}

std::string TVPlaybackViewController::timeText() {
  view();
  return time_->text();
}

std::string TVPlaybackViewController::stateText() {
  view();
  return state_->text();
}

void TVPlaybackViewController::handle(Press::Type type) {
  if (!playback_) return;
  switch (type) {
    case Press::Type::kSelect:
    case Press::Type::kPlayPause: playback_->togglePlayPause(); break;
    // Clamped at the start: from 4 s, 4 - 10 = -6 becomes 0. The step to the right has no such
    // bound here, so the playback receives the plain sum.
    case Press::Type::kLeft: playback_->setElapsedTime(std::max(0.0, playback_->elapsedTime() - kSkipSeconds)); break;
    case Press::Type::kRight: playback_->setElapsedTime(playback_->elapsedTime() + kSkipSeconds); break;
    case Press::Type::kDown: offerSubtitles(); break;
    default: return;
  }
  // Shows the outcome at once, even if the playback posts no notice for it.
  refresh();
}

bool TVPlaybackViewController::pressEnded(const Press& press) {
  // The recognizers take the presses while the surface is focused; this
  // catches them when it is not.
  if (press.type == Press::Type::kSelect || press.type == Press::Type::kPlayPause) {
    handle(press.type);
    return true;
  }
  // Other presses stay unhandled, so Menu can reach the container.
  return false;
}

std::vector<std::shared_ptr<Responder>> TVPlaybackViewController::preferredFocusEnvironments() {
  // Loads the view first; without it surface_ could still be null.
  view();
  return {surface_};
}

void TVPlaybackViewController::offerSubtitles() {
  auto options = playback_->subtitleOptions();
  // Off alone is no choice: the item has no subtitles.
  if (!options || options->size() < 2) return;
  auto selected = playback_->selectedSubtitleOption();
  Alert sheet;
  sheet.style = Alert::Style::kActionSheet;
  sheet.title = "Subtitles";
  for (const auto& o : *options) {
    AlertAction action{o.displayName(), AlertAction::Style::kDefault};
    // Off and automatic match by kind alone, a subtitle by its track too, the same rule as the
    // option's own equality.
    action.checked = selected && selected->kind() == o.kind() && (o.kind() != TVSubtitleOption::Kind::kSubtitle || selected->track() == o.track());
    sheet.actions.push_back(action);
  }
  // Added after the options, so an action's index equals its option's index and Cancel gets the
  // first index past them.
  sheet.actions.push_back({"Cancel", AlertAction::Style::kCancel});
  // The sheet can outlast the screen, so its handler holds the playback weakly and keeps its own
  // copy of the choices.
  std::weak_ptr<TVPlayback> weak = playback_;
  std::vector<TVSubtitleOption> choices = *options;
  AlertCenter::shared().present(std::move(sheet), [weak, choices](size_t action, const std::vector<std::string>&) {
    auto playback = weak.lock();
    // With three options, 0 to 2 select one, and Cancel, at 3, fails the bound and changes
    // nothing.
    if (playback && action < choices.size()) playback->setSelectedSubtitleOption(choices[action]);
  });
}

}  // namespace plat::ui
