// The playback screen over a playback object of the test's own (what an
// application supplies): what it shows and what the remote's presses ask.
#include "platform/ui/TVPlaybackViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TVMetadataKeys.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// An item that answers only its title. Every other property reads as none, so the screen finds no
// artwork proxy and starts no image load.
class TitledItem : public TVMediaItem {
 public:
  std::string mediaItemURL() const override { return "http://127.0.0.1/a.mp3"; }
  bool isEqualToMediaItem(const TVMediaItem& other) const override { return &other == this; }
  bool hasTrait(Trait) const override { return false; }
  Metadata mediaItemMetadataForProperty(const std::string& property) const override {
    return property == TVMetadataKeys::kTitle ? Metadata{Value::string("Intro"), nullptr} : Metadata{};
  }
  void setMediaItemMetadata(const Metadata&, const std::string&) override {}
  void removeMediaItemMetadataForProperty(const std::string&) override {}
  // Runs the block at once, with nothing to group, because the setters above ignore what they get.
  void performMediaItemMetadataTransactionWithBlock(const std::function<void()>& block) override { block(); }
  void updateBookmarkWithSuggestedTime(double, double, double, bool) override {}
};

// Keeps what it is asked in plain fields.
class RecordingPlayback : public TVPlayback {
 public:
  bool playing = false;
  // 65 s shows as "1:05" and leaves room for a full 10 s step either way.
  double elapsed = 65;
  bool loaded = true;
  std::optional<TVSubtitleOption> chosen;
  std::vector<TVSubtitleOption> options;
  std::map<std::string, ElapsedTimeObserver> observers;
  TVMediaItemRef item = std::make_shared<TitledItem>();
  TVChangeNotices changeNotices;

  void play() override { playing = true; }
  void pause() override { playing = false; }
  void stop() override { playing = false; }
  void togglePlayPause() override { playing = !playing; }
  void scanWithRate(double) override {}
  void skipToNextChapterInDirection(int64_t) override {}
  void changeMediaInDirection(int64_t) override {}
  void setElapsedTime(double seconds) override { elapsed = seconds; }
  // Derived from the flag, so setting playing changes the state without posting a notice; a test
  // posts the notice itself when it wants one.
  TVPlaybackState state() override { return playing ? TVPlaybackState::kPlaying : TVPlaybackState::kPaused; }
  double elapsedTime() override { return elapsed; }
  // 3725 s is over an hour, which brings in the "h:mm:ss" form: "1:02:05".
  double duration() override { return 3725; }
  TVTimeRange bufferedTimeRange() override { return {}; }
  double rate() override { return playing ? 1 : 0; }
  double rateUsedForPlayback() override { return 1; }
  bool currentMediaItemInitialLoadingComplete() override { return loaded; }
  bool currentMediaItemHasVideoContent() override { return false; }
  std::shared_ptr<TVPlaylist> playlist() override { return nullptr; }
  TVMediaItemRef currentMediaItem() override { return item; }
  std::string addElapsedTimeObserver(ElapsedTimeObserver observer) override {
    // The first token is "1". It must not be empty, since the screen takes an empty token to mean
    // that it has no observer to remove.
    std::string token = std::to_string(observers.size() + 1);
    observers[token] = std::move(observer);
    return token;
  }
  void removeElapsedTimeObserverWithToken(const std::string& token) override { observers.erase(token); }
  std::optional<std::vector<TVSubtitleOption>> subtitleOptions() override { return options; }
  std::optional<TVSubtitleOption> selectedSubtitleOption() override { return chosen; }
  void setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option) override { chosen = option; }
  void setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option, bool) override { chosen = option; }
  TVChangeNotices& notices() override { return changeNotices; }
};

// Puts a fresh screen over a fresh playback into the main screen's window for each test, so
// presses travel through the real focus and recognizer path.
class TVPlaybackViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_shared<TVPlaybackViewController>(playback_, TVPlaybackViewController::Options{});
    window()->setRootViewController(screen_);
    // The surface has to hold the focus before a press is sent, as its recognizers are what handle
    // Left, Right and Down.
    window()->focusEngine().updateFocusIfNeeded();
  }
  // The window is shared between tests, so the screen must not stay behind as its root.
  void TearDown() override { window()->setRootViewController(nullptr); }
  static const std::shared_ptr<Window>& window() { return Screen::main().window(); }
  bool press(Press::Type type) { return window()->sendPress(Press{type, false}).handled; }

  // The fixture keeps its own reference, so the playback can still be examined after the screen is
  // gone.
  std::shared_ptr<RecordingPlayback> playback_ = std::make_shared<RecordingPlayback>();
  std::shared_ptr<TVPlaybackViewController> screen_;
};

TEST_F(TVPlaybackViewControllerTest, ShowsThePlaybackAndFollowsItsNotices) {
  EXPECT_EQ(screen_->titleText(), "Intro");
  EXPECT_EQ(screen_->timeText(), "1:05 / 1:02:05");
  EXPECT_EQ(screen_->stateText(), "Paused");
  // While loading the title waits, unless the screen shows it then.
  playback_->loaded = false;
  // The fake posts nothing when a field changes, so the screen has to be told to read again.
  screen_->refresh();
  EXPECT_EQ(screen_->titleText(), "");
  // No refresh call is needed here: with the view loaded, the setter refreshes by itself.
  screen_->setShowsTitleWhileLoading(true);
  EXPECT_EQ(screen_->titleText(), "Intro");
  // An elapsed-time update and a state notice are read again.
  playback_->elapsed = 70;
  // Reading the texts above loaded the view, and loading registers exactly one observer.
  ASSERT_EQ(playback_->observers.size(), 1u);
  // The screen ignores these arguments and asks the playback for its time, which is why elapsed
  // was set to 70 first.
  playback_->observers.begin()->second(std::nullopt, false, 70, 0);
  EXPECT_EQ(screen_->timeText(), "1:10 / 1:02:05");
  playback_->playing = true;
  // stateText does not refresh a loaded view, so "Playing" can only come from this notice.
  LocalNotificationCenter::shared().post(TVPlayback::kStateDidChange);
  EXPECT_EQ(screen_->stateText(), "Playing");
  // Gone, the screen lets its observer go.
  window()->setRootViewController(nullptr);
  // The window and the fixture both held the screen; its destructor runs only once both have let
  // go.
  screen_.reset();
  EXPECT_TRUE(playback_->observers.empty());
}

TEST_F(TVPlaybackViewControllerTest, PressesDriveThePlayback) {
  EXPECT_TRUE(press(Press::Type::kSelect));
  EXPECT_TRUE(playback_->playing);
  // No notice was posted: the label follows because the press handler refreshes after each
  // command.
  EXPECT_EQ(screen_->stateText(), "Playing");
  EXPECT_TRUE(press(Press::Type::kPlayPause));
  EXPECT_FALSE(playback_->playing);
  EXPECT_TRUE(press(Press::Type::kRight));
  // 65 + 10.
  EXPECT_DOUBLE_EQ(playback_->elapsed, 75);
  EXPECT_TRUE(press(Press::Type::kLeft));
  EXPECT_TRUE(press(Press::Type::kLeft));
  // 75 - 10 - 10.
  EXPECT_DOUBLE_EQ(playback_->elapsed, 55);
  playback_->elapsed = 4;
  EXPECT_TRUE(press(Press::Type::kLeft));
  // 4 - 10 would be -6; the screen stops at the start.
  EXPECT_DOUBLE_EQ(playback_->elapsed, 0);
  // Menu is the container's: the screen leaves it unhandled.
  EXPECT_FALSE(press(Press::Type::kMenu));
}

TEST_F(TVPlaybackViewControllerTest, DownOffersTheSubtitles) {
  // Off alone offers nothing.
  playback_->options = {TVSubtitleOption::off()};
  // The alert centre is shared by the process, so the test compares counts instead of expecting
  // zero.
  const size_t before = AlertCenter::shared().pendingCount();
  // The press counts as handled even though no sheet appears.
  EXPECT_TRUE(press(Press::Type::kDown));
  EXPECT_EQ(AlertCenter::shared().pendingCount(), before);

  TVSubtitleOption::Track english{3, "eng", "English", false, false};
  playback_->options = {TVSubtitleOption::off(), TVSubtitleOption::automatic(), TVSubtitleOption::subtitle(english)};
  // Makes Off the current selection, so that exactly one action should carry the check mark.
  playback_->chosen = TVSubtitleOption::off();
  EXPECT_TRUE(press(Press::Type::kDown));
  ValueRef sheets = AlertCenter::shared().list();
  // The last alert in the list is the one just presented.
  ValueRef sheet = sheets->elements().back();
  EXPECT_EQ(sheet->entry("style")->str(), "actionSheet");
  std::vector<std::string> titles, checked;
  for (const auto& a : sheet->entry("actions")->elements()) {
    titles.push_back(a->entry("title")->str());
    // The entry may be absent, so it is tested before it is read.
    if (auto c = a->entry("checked"); c && c->boolValue()) checked.push_back(a->entry("title")->str());
  }
  // The options keep the playback's order, and Cancel follows them.
  EXPECT_EQ(titles, (std::vector<std::string>{"Off", "Auto", "English", "Cancel"}));
  EXPECT_EQ(checked, (std::vector<std::string>{"Off"}));
  int64_t id = 0;
  sheet->entry("id")->numberAs(id);
  // Index 2 is English: Off is 0, Auto 1 and Cancel 3.
  ASSERT_TRUE(AlertCenter::shared().answer(static_cast<uint64_t>(id), 2).ok());
  // The choice may arrive after answer returns, so the main queue runs until it does. The
  // comparison covers the track as well as the kind.
  EXPECT_TRUE(testing::runMainUntil([&] { return playback_->chosen == TVSubtitleOption::subtitle(english); }));
}

// Covers the edges: fractions round down (59.9 is "0:59"), minutes and hours roll over at 60 and
// 3600, and negative and NaN read as zero.
TEST(TVPlaybackViewControllerTimes, Formatting) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {59.9, "0:59"}, {60, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {-3, "0:00"},
               {std::nan(""), "0:00"}};
  // The input is printed on failure, since the expected "0:00" occurs in several cases.
  for (const auto& c : cases) EXPECT_EQ(TVPlaybackViewController::formatTime(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace plat::ui
