/*
 * Watches the application's preferences and passes a full snapshot to the dictionary diff at the
 * start and after each change. The mutex guards the running flag and the observer id.
 */
#include "podcasts/Source/Classes/Utility/BWDefaultsChangeNotifier.h"

#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Utility/BWObjectRetainer.h"

namespace {

constexpr const char* kUser = "mobile";
constexpr double kRetainAfterStop = 5.0;

}  // namespace

BWDefaultsChangeNotifier::BWDefaultsChangeNotifier() = default;

std::shared_ptr<BWDefaultsChangeNotifier> BWDefaultsChangeNotifier::create() {
  auto notifier = std::make_shared<BWDefaultsChangeNotifier>();
  notifier->start();
  return notifier;
}

BWDefaultsChangeNotifier::~BWDefaultsChangeNotifier() {
  if (observer_) plat::prefs::removeObserver(observer_);
}

void BWDefaultsChangeNotifier::start() {
  {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (running_) return;
    // A weak pointer, so the observer does not keep the notifier alive. It is empty unless a
    // shared_ptr owns the object, as create() ensures.
    std::weak_ptr<BWDefaultsChangeNotifier> weak = weak_from_this();
    observer_ = plat::prefs::addObserver(BWConstants::kApplicationIdentifier, kUser, [weak] {
      if (auto self = weak.lock()) self->defaultsChanged();
    });
    running_ = true;
  }
  // Outside the lock, which is not recursive: a callback may then call isRunning() or stop().
  defaultsChanged();
}

void BWDefaultsChangeNotifier::stop() {
  plat::prefs::ObserverId observer = 0;
  {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (!running_) return;
    observer = observer_;
    observer_ = 0;
    running_ = false;
  }
  // Only the call that cleared running_ gets here, so the id is removed once.
  plat::prefs::removeObserver(observer);
  BWObjectRetainer::sharedInstance().retainObjectForDuration(shared_from_this(), kRetainAfterStop);
}

bool BWDefaultsChangeNotifier::isRunning() const {
  std::lock_guard<std::mutex> lock(runMutex_);
  return running_;
}

void BWDefaultsChangeNotifier::defaultsChanged() {
  setDictionary(plat::prefs::copyDomainWithDefaults(BWConstants::kApplicationIdentifier, kUser));
}
