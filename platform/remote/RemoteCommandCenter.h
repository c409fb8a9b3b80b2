// plat::remote::RemoteCommandCenter: the one place transport commands from
// every input (the session bus's media-player interface, the window's
// Play/Pause, `podcasts --remote`) reach the handlers the player registers.
//
// Command numbers (ours; the supported-command list carries them):
//   0 play               6 seek forward (begin/end)   12 set playback queue
//   1 pause              7 seek backward (begin/end)
//   2 toggle play/pause  8 change playback rate
//   3 stop               9 skip forward
//   4 next track        10 skip backward
//   5 previous track    11 change playback position
// Numbers above these (123, 124) only ever appear in a supported-command
// list; no input sends them.
//
// Contract:
// - Each command has its target: handlers added with addHandler() run in
//   the order added; send() answers the first status that is not success,
//   kNoHandler when the command has none, kCommandDisabled when disabled.
// - The rate command advertises its supported rates, the skip commands their
//   preferred intervals, the position command whether scrubbing controls it.
// - supportedCommands(): a description per command that has handlers, in
//   command order, enabled as its target is.
// - Thread-safe; handlers run on the sender's thread, with no lock held.
//
//   auto token = RemoteCommandCenter::shared().target(Command::kPause).addHandler(
//       [&](const CommandEvent&) { player.pause(); return kCommandSuccess; });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>


namespace plat::medialibrary {
class MediaItem;
}

namespace plat::remote {

// What a set-playback-queue command plays: the media-library items its
// query found, the first of them to play first.
struct PlaybackQueue {
  std::vector<std::shared_ptr<medialibrary::MediaItem>> query;
  std::shared_ptr<medialibrary::MediaItem> firstItem() const { return query.empty() ? nullptr : query.front(); }
};

enum class Command : int {
  kPlay = 0,
  kPause = 1,
  kTogglePlayPause = 2,
  kStop = 3,
  kNextTrack = 4,
  kPreviousTrack = 5,
  kSeekForward = 6,
  kSeekBackward = 7,
  kChangePlaybackRate = 8,
  kSkipForward = 9,
  kSkipBackward = 10,
  kChangePlaybackPosition = 11,
  kSetPlaybackQueue = 12,
};
constexpr int kCommandCount = 13;

// What a handler answers.
using CommandStatus = int;
constexpr CommandStatus kCommandSuccess = 0;
constexpr CommandStatus kNoSuchContent = 100;
constexpr CommandStatus kCommandFailed = 200;
constexpr CommandStatus kNoHandler = 300;
constexpr CommandStatus kCommandDisabled = 400;

struct CommandEvent {
  enum SeekType { kBeginSeeking = 0, kEndSeeking = 1 };
  Command command = Command::kPlay;
  int seekType = kBeginSeeking;  // seek commands
  float playbackRate = 1.0f;     // change playback rate
  double interval = 0;           // skip commands, seconds
  double positionTime = 0;       // change playback position, seconds
  std::shared_ptr<const PlaybackQueue> playbackQueue;  // set playback queue
};

struct CommandDescription {
  int command = 0;
  bool enabled = true;
};

class CommandTarget {
 public:
  using Handler = std::function<CommandStatus(const CommandEvent&)>;
  using Token = uint64_t;

  Token addHandler(Handler handler);
  void removeHandler(Token token);
  bool hasHandlers() const;

  bool isEnabled() const;
  void setEnabled(bool enabled);

  std::vector<float> supportedPlaybackRates() const;
  void setSupportedPlaybackRates(std::vector<float> rates);
  std::vector<double> preferredIntervals() const;
  void setPreferredIntervals(std::vector<double> intervals);
  bool canBeControlledByScrubbing() const;
  void setCanBeControlledByScrubbing(bool can);

  CommandStatus send(const CommandEvent& event) const;

 private:
  mutable std::mutex mutex_;
  std::map<Token, std::shared_ptr<const Handler>> handlers_;  // tokens rise, so this is the order added
  Token next_ = 1;
  bool enabled_ = true;
  bool scrubbing_ = false;
  std::vector<float> rates_;
  std::vector<double> intervals_;
};

class RemoteCommandCenter {
 public:
  static RemoteCommandCenter& shared();
  RemoteCommandCenter() = default;

  CommandTarget& target(Command command) { return targets_[static_cast<int>(command)]; }
  CommandStatus send(const CommandEvent& event);
  std::vector<CommandDescription> supportedCommands() const;

 private:
  CommandTarget targets_[kCommandCount];
};

}  // namespace plat::remote
