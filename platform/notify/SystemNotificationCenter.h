// plat::SystemNotificationCenter: the system-wide notification centre.
//
// Notifications are named ("com.zarvo.geofixd.registration",
// "com.zarvo.geofixd/Prefs"); each name has a 64-bit state word. Any process
// of the machine may post a name, set or read its state and observe it; no
// broker runs. The centre keeps one small file per name in
// <root>/run/notify/ (plat::paths::runDirectory()), holding the state word
// and a post counter; every post or state change replaces that file
// atomically under an advisory lock of the folder, so concurrent posters
// never lose a count and a reader never sees half a file.
//
// Names: 1 to kMaxNameLength bytes, no NUL. A name is not a path: its bytes
// are escaped into one file name ("/" becomes "%2F", a leading "." "%2E"),
// so no name can reach outside the folder. Refused names make post and
// setState return false, state() return nullopt and addObserver() return 0.
//
// Delivery contract:
// - Callbacks run on the main thread, from the main run loop
//   (plat::RunLoop::main()), and only while that loop runs. The folder is
//   watched with inotify; the watch is made by the first observer.
// - A callback runs once for one or more posts of its name that arrived
//   since it last ran (posts coalesce); setState alone does not call it.
//   Posts made before addObserver returned are not delivered.
// - Observers of one name are called in the order they were added.
// - removeObserver() may be called from any thread. On the main thread (also
//   from a callback) it is exact: the observer is not called after it
//   returns. From another thread it does not wait: a call that the main
//   thread has already begun may still run to its end (waiting could
//   deadlock a callback that itself waits for that thread); no later call
//   starts.
// - The folder is the one of the root at the time of the call; observers
//   keep the folder of the root they were added under.
// - Thread-safe; shared() is one centre per process, never destroyed.
//
//   auto& centre = plat::SystemNotificationCenter::shared();
//   auto token = centre.addObserver("com.zarvo.geofixd/Prefs",
//                                   [](const std::string&) { reload(); });
//   centre.setState("com.zarvo.geofixd.registration", 3);
//   centre.post("com.zarvo.geofixd.registration");
//   centre.removeObserver(token);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class RunLoopFdWatch;

// Posted by the platform when the set of installed configuration profiles
// (managed preferences) changes.
inline constexpr const char* kProfileListChangedNotification = "com.zarvo.platform.profiles.list-changed";

class SystemNotificationCenter {
 public:
  using Callback = std::function<void(const std::string& name)>;
  // Never 0; 0 stands for "no observer".
  using Token = uint64_t;

  static constexpr size_t kMaxNameLength = 200;

  // What one name's file holds.
  struct Record {
    uint64_t state = 0;
    uint64_t postCount = 0;
  };

  static SystemNotificationCenter& shared();

  SystemNotificationCenter() = default;
  ~SystemNotificationCenter();
  SystemNotificationCenter(const SystemNotificationCenter&) = delete;
  SystemNotificationCenter& operator=(const SystemNotificationCenter&) = delete;

  // Counts one post of `name` and wakes its observers in every process.
  bool post(std::string_view name);
  // Replaces the state word; observers are not called.
  bool setState(std::string_view name, uint64_t state);
  // Replaces the state word with what `change` makes of the current one and
  // counts one post, as one step under the folder's lock: a word that
  // depends on the last one (a counter, a state that moves on only from
  // where it stands) is never decided on a word another process replaced
  // meanwhile, and observers see the post with its word. When `change`
  // gives nothing, the record stays as it is and nobody is woken.
  bool changeStateAndPost(std::string_view name, const std::function<std::optional<uint64_t>(uint64_t)>& change);
  // The state word (0 for a name never set or posted); nullopt for a refused
  // name or an unreadable folder.
  std::optional<uint64_t> state(std::string_view name);
  // The whole record of a name (zeros for one never set or posted).
  std::optional<Record> record(std::string_view name);

  Token addObserver(std::string_view name, Callback callback);
  // Unknown tokens (and 0) are ignored.
  void removeObserver(Token token);

  // True when `name` may be used.
  static bool isValidName(std::string_view name);
  // The file name that stands for a valid name (empty for a refused one).
  static std::string fileNameFor(std::string_view name);

  // The file layout: 24 bytes, little-endian: magic "GXSN", u32 0, the state
  // word, the post counter. Anything else is not a record: it reads as zeros,
  // with an error in the system log.
  static std::vector<uint8_t> encodeRecord(const Record& record);
  static std::optional<Record> decodeRecord(const uint8_t* bytes, size_t length);

 private:
  struct Observer {
    std::string folder;
    std::string fileName;
    std::string name;
    Callback callback;
    // The post count last called for; read and set under mutex_, with the
    // record file read under it too.
    uint64_t lastSeen = 0;
  };

  // `change` answers whether the record is to be written.
  bool update(std::string_view name, const std::function<bool(Record&)>& change);
  bool ensureWatchLocked(const std::string& folder);
  void dropWatchIfUnusedLocked(const std::string& folder);
  void drainEvents();
  void deliver(const std::string& folder, const std::string& fileName);

  std::mutex mutex_;
  Token nextToken_ = 1;
  std::map<Token, std::shared_ptr<Observer>> observers_;
  int inotifyFd_ = -1;
  std::shared_ptr<RunLoopFdWatch> watch_;
  // folder -> inotify watch descriptor, and back.
  std::map<std::string, int> folderWatches_;
  std::map<int, std::string> watchFolders_;
};

}  // namespace plat
