// plat::consent::AccessChangeWatch: the client's side of a consent request,
// waiting for the user's answer.
//
// A client process cannot write the consent registry, and there is no
// consent screen: its request waits, as pending, until `gx-consent` answers
// and posts kAccessChangedNotification. The watch counts the posts of that
// name made after its construction and lets a thread block until one
// arrives, with its own inotify watch of the notification folder, so it
// needs no run loop and works on any thread (the main one included).
//
// Contract:
// - Only posts made after the constructor returned count; posts coalesce
//   (several count as one arrival).
// - wait() blocks the calling thread until such a post or until `seconds`
//   pass; cancel() from any thread ends a wait in progress (and every later
//   one) with false. One thread waits at a time.
// - The folder is that of the root at construction.
//
//   plat::consent::AccessChangeWatch watch;
//   if (watch.wait(30)) reread();   // answered, or something else changed
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace plat::consent {

class AccessChangeWatch {
 public:
  AccessChangeWatch();
  ~AccessChangeWatch();
  AccessChangeWatch(const AccessChangeWatch&) = delete;
  AccessChangeWatch& operator=(const AccessChangeWatch&) = delete;

  // True when a post came after construction within `seconds`.
  bool wait(double seconds);
  void cancel();

 private:
  bool posted() const;

  std::string folder_;
  uint64_t baseline_ = 0;
  int inotify_ = -1;
  int wake_ = -1;
  std::atomic<bool> cancelled_{false};
};

}  // namespace plat::consent
