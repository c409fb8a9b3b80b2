// BWUpNextController: the user's Up Next list, episode uuids in play order
// (duplicates kept, no limit), kept in memory and in "upnext_items.data" in
// the shared Documents folder: an object archive (binary property list)
// whose root is the list of uuid texts.
//
// Every operation runs on the controller's own serial queue (at once when the
// caller is already on it): the list is changed from the main thread, the
// playback queue and library contexts, and each change with its notification
// and file write is one step. After a change the controller posts
// "BWUpNextControllerItemsDidChange" (on that queue, before the call returns)
// and writes the whole list to a temporary file renamed over the old one,
// unless an update batch is open: the outermost endUpdates announces and
// writes once. A failed write is logged; the next change writes again.
//
// Each operation (also inside a batch) records "up_next_<type>" later on the
// library's background context, with the count taken at the change; the
// reports never read the list themselves.
//
// Indexes past the list are refused with a log line (callers stay inside
// it). isPlayingFromUpNext asks the Up Next manifest the player controller
// registers with setUpNextManifest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class SerialQueue;
}
class RWPlayerManifest;

class BWUpNextController : public BWSingletonOf<BWUpNextController> {
 public:
  static constexpr const char* kDidChangeNotification = "BWUpNextControllerItemsDidChange";
  static constexpr const char* kFileName = "upnext_items.data";

  void addEpisodeUuidToUpNext(const std::string& uuid);
  // Right after the Up Next entry now playing (index 0 when none plays).
  void addEpisodeUuidToPlayNext(const std::string& uuid);
  bool containsEpisodeUuid(const std::string& uuid);
  void removeEpisodeAtIndex(uint64_t index);
  void removeEpisodesForUuid(const std::string& uuid);
  // `to` is an index into the list without the moved entry.
  void moveEpisodeFrom(uint64_t from, uint64_t to);
  void clear();

  std::vector<std::string> episodeUuids();
  uint64_t count();
  bool isPlayingFromUpNext();
  uint64_t upNextOffset();

  void beginUpdates();
  void endUpdates();

  // The player controller's Up Next manifest (held weakly).
  void setUpNextManifest(std::weak_ptr<RWPlayerManifest> manifest);

  // The file's path; none without a shared Documents folder.
  static std::optional<std::string> filePath();
  // The uuids of an archive; none when the bytes are not such an archive.
  static std::optional<std::vector<std::string>> uuidsFromArchive(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> archiveForUuids(const std::vector<std::string>& uuids);

  // How many times the change was announced (for the tests of callers).
  uint64_t announcements();
  // Reads the file again, as a new process would.
  void restoreForTesting();
  void removeAllForTesting();

 private:
  friend class BWSingleton;
  BWUpNextController();

  // Runs `f` as one step on the controller's queue.
  void step(const std::function<void()>& f);
  void _upNextDidChange();
  void _restoreUpNext();
  void _reportUpNextChangeType(const std::string& type, const std::optional<std::string>& uuid, plat::ValueRef data);
  uint64_t _currentUpNextIndex();

  std::shared_ptr<plat::SerialQueue> queue_;
  // Touched only on queue_.
  std::vector<std::string> uuids_;
  uint64_t updateCount_ = 0;
  uint64_t announcements_ = 0;
  std::weak_ptr<RWPlayerManifest> upNextManifest_;
};
