// plat::remote::MprisService: our media-player object on the session bus
// (the MPRIS 2 interfaces at /org/mpris/MediaPlayer2), served on the main
// run loop from one bus connection.
//
// Contract:
// - start() connects to `busAddress`, owns "org.mpris.MediaPlayer2.<name>"
//   or, when another connection holds it, that name with ".instance<pid>";
//   nullptr without a bus. Call it on the main thread.
// - Player methods become commands of the RemoteCommandCenter: Play, Pause,
//   PlayPause, Stop, Next and Previous their own; Seek the skip command
//   (forward or backward by the offset's size); SetPosition the position
//   command, ignored when it names another track than the current one.
// - Properties read the NowPlayingInfoCenter: Metadata (mpris:trackid an
//   object path of the item's identifier, else of the queue index;
//   mpris:length; xesam:title, artist, album; mpris:artUrl, a file URL of a
//   PNG written into the artwork folder), PlaybackStatus (Playing while the
//   published rate is not 0, Paused with an item, else Stopped), Position
//   (elapsedNow()), Rate (the default playback rate; a Set of 0 pauses, any
//   other the rate command). Volume, Shuffle and LoopStatus are fixed and
//   refuse writes.
// - Each publication is signalled as PropertiesChanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/image/Image.h"

struct DBusMessage;

namespace plat::dbus {
class BusConnection;
}

namespace plat::remote {

struct MprisCall;

class MprisService {
 public:
  struct Options {
    std::string busAddress;
    std::string name = "podcasts";
    std::string identity = "Podcasts";
    std::string desktopEntry = "podcasts";
    // Where the artwork PNG goes (made 0700; refused unless a real folder
    // of ours); empty: no artwork URL.
    std::string artworkFolder;
  };

  static std::unique_ptr<MprisService> start(const Options& options);
  ~MprisService();

  const std::string& busName() const { return busName_; }
  const std::string& uniqueName() const { return uniqueName_; }

  // The object path naming an item: its identifier's letters and digits,
  // other bytes as _XX.
  static std::string trackPath(const std::string& identifier);

 private:
  explicit MprisService(Options options);
  void drain();
  void handle(DBusMessage* message);
  void answer(DBusMessage* message, const MprisCall& call);
  void published();
  std::string artworkUrl();

  Options options_;
  std::shared_ptr<dbus::BusConnection> bus_;
  std::string busName_;
  std::string uniqueName_;
  uint64_t observer_ = 0;
  std::shared_ptr<bool> alive_;
  image::ImageRef writtenArtwork_;
  std::string writtenArtworkUrl_;
  int artworkSerial_ = 0;
};

}  // namespace plat::remote
