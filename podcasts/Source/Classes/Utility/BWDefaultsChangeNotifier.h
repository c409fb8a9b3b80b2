// BWDefaultsChangeNotifier: a dictionary diff fed with the whole of the
// application's standard user defaults (the preferences domain
// "com.zarvo.podcasts" of the mobile user, over its registered defaults)
// each time they change: in this process (on the thread that changed them)
// or in another one (on the main thread, through the file watch).
//
// create() starts it, which takes the first snapshot before any key is
// watched, so that snapshot reports nothing. start twice observes once;
// stop twice stops once. stop hands the notifier to the object retainer for
// 5 seconds, so a change being delivered finds it alive.
#pragma once

#include <memory>

#include "platform/prefs/Preferences.h"
#include "podcasts/Source/Classes/Utility/BWDictionaryDiff.h"

class BWDefaultsChangeNotifier : public BWDictionaryDiff,
                                 public std::enable_shared_from_this<BWDefaultsChangeNotifier> {
 public:
  static std::shared_ptr<BWDefaultsChangeNotifier> create();
  ~BWDefaultsChangeNotifier() override;

  void start();
  void stop();
  bool isRunning() const;
  void defaultsChanged();

  BWDefaultsChangeNotifier();

 private:
  mutable std::mutex runMutex_;
  bool running_ = false;
  plat::prefs::ObserverId observer_ = 0;
};
