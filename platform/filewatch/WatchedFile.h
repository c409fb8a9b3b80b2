// plat::WatchedFile: tells the main thread when one file has been changed.
//
// The file's folder is watched with inotify (the folder must exist when the
// watch is made; the file need not). A change is applied when the file has
// been written and closed, replaced by a rename, created or removed; the
// callback then runs on the main thread (from plat::RunLoop::main()), once
// for one or more changes that arrived together. Other processes' atomic
// writes (temporary file + rename) count once.
//
// Contract: the callback runs only between schedule() and unschedule() (the
// destructor unschedules; exact when done on the main thread). Not copyable.
// Thread-safe.
//
//   auto file = plat::WatchedFile::create(plat::paths::map("/Library/Preferences/x.plist"), [] { reread(); });
//   if (file && file->schedule()) ...
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace plat {

class WatchedFile {
 public:
  // Null when the folder cannot be watched.
  static std::unique_ptr<WatchedFile> create(std::string path, std::function<void()> callback);
  ~WatchedFile();
  WatchedFile(const WatchedFile&) = delete;
  WatchedFile& operator=(const WatchedFile&) = delete;

  const std::string& path() const { return path_; }
  // Adds the watch to the main run loop; false when it cannot.
  bool schedule();
  bool unschedule();

 private:
  // What the main loop's drain reads; the loop holds it weakly, so a drain
  // under way when the object is destroyed elsewhere keeps it alive.
  struct State;

  WatchedFile(std::string path, std::string leaf, int fd, std::function<void()> callback);

  std::string path_;
  std::shared_ptr<State> state_;
};

}  // namespace plat
