#include "podcasts/Source/Classes/Store/BWStoreBag.h"

#include <set>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreRequest.h"
#include "podcasts/Externals/DORovavAdiz/RWBaseStoreService.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

// Keys whose values are switches, not addresses.
const std::set<std::string>& switchKeys() {
  static const std::set<std::string>& keys =
      *new std::set<std::string>{"upp-disabled", "upp-polling-interval-secs", "podcast-pqm-reporting-on-qtv-enabled"};
  return keys;
}

// Forwards the network's changes to the bag, which lives for the process.
class ReachabilityForwarder : public BWReachabilityObserver {
 public:
  explicit ReachabilityForwarder(BWStoreBag& bag) : bag_(bag) {}
  void reachabilityChangedFrom(bool from, bool to) override { bag_.reachabilityChangedFrom(from, to); }

 private:
  BWStoreBag& bag_;
};

}  // namespace

const std::vector<std::string>& BWStoreBag::keys() {
  static const std::vector<std::string>& list = *new std::vector<std::string>{
      "podcast-catalog",
      "upp-disabled",
      "upp-polling-interval-secs",
      "podcast-lookup-url",
      "podcast-genres-tree",
      "podcast-pqm-auto-download-url",
      "podcast-pqm-download-url",
      "podcast-pqm-enclosure-url",
      "podcast-pqm-material-delete-url",
      "podcast-pqm-stream-url",
      "podcast-pqm-subscribe-podcast",
      "kvs-getall",
      "kvs-putall",
      "p2-podcasts-search",
      "viewPodcast",
      "library-link",
      "podcast-welcome-room-url",
      "podcast-pqm-reporting-on-qtv-enabled",
  };
  return list;
}

BWStoreBag::BWStoreBag()
    : queue_(plat::SerialQueue::create("com.zarvo.podcasts.storebag")), keyValues_(plat::Value::dictionary()) {
  loadBagIfNeeded();
  // The network monitor is made and updated on the main thread.
  observer_ = std::make_shared<ReachabilityForwarder>(*this);
  plat::SerialQueue::main()->async([observer = observer_] { BWReachability::sharedInstance().addObserver(observer); });
}

plat::ValueRef BWStoreBag::bagValueForKey(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  return keyValues_->entry(key);
}

plat::ValueRef BWStoreBag::bag() {
  std::lock_guard<std::mutex> g(mutex_);
  return bag_;
}

void BWStoreBag::loadBagIfNeeded() {
  if (bagHasLoaded()) return;
  queue_->async([this] {
    if (bagHasLoaded()) return;
    // Asked again while a load runs (the network came back meanwhile): load
    // once more should that one fail.
    if (loading_) {
      loadAgain_ = true;
      return;
    }
    startLoad();
  });
}

void BWStoreBag::startLoad() {
  // No store configured: nothing to load, nothing to report.
  if (!plat::StoreBagSource::bagURL()) return;
  loading_ = true;
  auto queue = queue_;
  plat::Status started = plat::StoreBagSource::load(
      [queue](std::function<void()> f) { queue->async(std::move(f)); },
      [this](plat::StatusOr<plat::ValueRef> loaded) {
        loading_ = false;
        if (loaded.ok()) {
          loadAgain_ = false;
          return bagDidLoad(*loaded);
        }
        RW_LOG("The store bag did not load: %@", loaded.status().toString());
        if (std::exchange(loadAgain_, false)) startLoad();
      });
  if (!started.ok()) {
    loading_ = false;
    loadAgain_ = false;
    RW_LOG("The store bag did not load: %@", started.toString());
  }
}

void BWStoreBag::bagDidLoad(plat::ValueRef bag) {
  queue_->async([this, bag = std::move(bag)] {
    if (!bagHasLoaded()) setBag(bag);
  });
}

void BWStoreBag::setBag(plat::ValueRef bag) {
  if (!bag || !bag->is(plat::Kind::Dictionary)) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (bag_ == bag) return;
    bag_ = bag;
    plat::ValueRef values = plat::Value::dictionary();
    for (const std::string& key : keys()) {
      plat::ValueRef v = bag->entry(key);
      if (!v) continue;
      if (!switchKeys().count(key) && v->is(plat::Kind::String) && !plat::StoreRequest::checkStoreURL(v->str()).ok()) {
        RW_LOG("The store bag's %@ is not a store address; it is ignored", key);
        continue;
      }
      values->setEntry(key, v->deepCopy());
    }
    keyValues_ = values;
    downloadLimitPodcast_ =
        plat::StoreBagSource::sizeLimit(bag, "podcast", kLimitNetworkType).value_or(kDefaultDownloadLimit);
    downloadLimitVideoPodcast_ =
        plat::StoreBagSource::sizeLimit(bag, "video-podcast", kLimitNetworkType).value_or(kDefaultDownloadLimit);
    loaded_ = true;
  }
  RWBaseStoreService::setStoreBag(bag);
  RW_LOG("The store bag has loaded");
  plat::LocalNotificationCenter::shared().post(kDidLoadNotification);
}

void BWStoreBag::reachabilityChangedFrom(bool from, bool to) {
  if (!from && to) loadBagIfNeeded();
}

plat::ValueRef BWStoreBag::statusValue() {
  plat::ValueRef v = plat::Value::dictionary();
  v->setEntry("loaded", plat::Value::boolean(bagHasLoaded()));
  v->setEntry("downloadLimitPodcast", plat::Value::int64(downloadLimitPodcast()));
  v->setEntry("downloadLimitVideoPodcast", plat::Value::int64(downloadLimitVideoPodcast()));
  return v;
}
