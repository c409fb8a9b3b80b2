// plat::ui::TVPlayback: the playback protocol of the TV playback
// interface. The interface plays nothing itself: its screen
// (TVPlaybackViewController) drives an object of this protocol, which the
// application supplies over its own engine, and learns of changes through
// the process's local notification centre (the names below, object the
// playback) and the playback's change notices (notices()).
//
// State-changed notices carry the old and new state's names under kOldState
// and kNewState (or no user information: read state() again). The
// metadata-changed notice names the changed properties under
// kChangedProperties; its object is the current media item's description.
// Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TVChangeNotices.h"
#include "platform/ui/TVMediaItem.h"
#include "platform/ui/TVPlaybackState.h"
#include "platform/ui/TVPlaylist.h"
#include "platform/ui/TVSubtitleOption.h"
#include "platform/ui/TVTimeRange.h"
#include "platform/ui/TVVideoSurface.h"

namespace plat::media {
class Player;
}

namespace plat::ui {

class TVPlayback {
 public:
  static constexpr const char* kCurrentMediaItemDidChange = "TVPlaybackCurrentMediaItemDidChangeNotification";
  static constexpr const char* kStateDidChange = "TVPlaybackStateDidChangeNotification";
  static constexpr const char* kMediaItemMetadataDidChange = "TVPlaybackMediaItemMetadataDidChangeNotification";
  static constexpr const char* kOldState = "TVPlaybackOldState";
  static constexpr const char* kNewState = "TVPlaybackNewState";
  static constexpr const char* kChangedProperties = "TVPlaybackChangedProperties";
  // setElapsedTime's value for "the start of the item".
  static constexpr double kStartOfItem = -std::numeric_limits<double>::infinity();

  // An elapsed-time observer: (date or none, whether the date is valid,
  // elapsed seconds, rate).
  using ElapsedTimeObserver = std::function<void(std::optional<double> date, bool hasDate, double elapsed, double rate)>;

  virtual ~TVPlayback() = default;

  // Transport.
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void togglePlayPause() = 0;
  virtual void scanWithRate(double rate) = 0;
  virtual void skipToNextChapterInDirection(int64_t direction) = 0;
  virtual void changeMediaInDirection(int64_t direction) = 0;
  virtual void setElapsedTime(double seconds) = 0;

  // Time, rate and state.
  virtual TVPlaybackState state() = 0;
  virtual double elapsedTime() = 0;
  virtual double duration() = 0;
  virtual TVTimeRange bufferedTimeRange() = 0;
  virtual double rate() = 0;
  virtual double rateUsedForPlayback() = 0;
  virtual bool currentMediaItemInitialLoadingComplete() = 0;
  virtual bool currentMediaItemHasVideoContent() = 0;

  // Items.
  virtual std::shared_ptr<TVPlaylist> playlist() = 0;
  virtual TVMediaItemRef currentMediaItem() = 0;

  // Observers; a token removes one.
  virtual std::string addElapsedTimeObserver(ElapsedTimeObserver observer) = 0;
  virtual void removeElapsedTimeObserverWithToken(const std::string& token) = 0;

  // Subtitles.
  virtual std::optional<std::vector<TVSubtitleOption>> subtitleOptions() = 0;
  virtual std::optional<TVSubtitleOption> selectedSubtitleOption() = 0;
  virtual void setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option) = 0;
  virtual void setSelectedSubtitleOption(const std::optional<TVSubtitleOption>& option, bool setGlobalPreference) = 0;

  virtual TVChangeNotices& notices() = 0;
};

// The protocol's extension for players that render through the platform
// media player: the video-surface registry and that player.
class TVMediaPlayerRendering {
 public:
  virtual ~TVMediaPlayerRendering() = default;
  virtual void addWeakReferenceToVideoView(const std::shared_ptr<TVVideoSurface>& surface) = 0;
  virtual void removeWeakReferenceToVideoView(const std::shared_ptr<TVVideoSurface>& surface) = 0;
  virtual std::shared_ptr<media::Player> avPlayer() = 0;
};

}  // namespace plat::ui
