#include "podcasts/Source/Classes/Store/BWStoreBag.h"

plat::ValueRef BWStoreBag::bagValueForKey(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  return bag_ && bag_->is(plat::Kind::Dictionary) ? bag_->entry(key) : nullptr;
}

int64_t BWStoreBag::integerValue(const std::string& key) {
  plat::ValueRef v = bagValueForKey(key);
  int64_t n = 0;
  if (v) v->numberAs(n);
  return n;
}

int64_t BWStoreBag::downloadLimitPodcast() { return integerValue("download-limit-podcast"); }
int64_t BWStoreBag::downloadLimitVideoPodcast() { return integerValue("download-limit-video-podcast"); }

void BWStoreBag::setBag(plat::ValueRef bag) {
  std::lock_guard<std::mutex> g(mutex_);
  bag_ = std::move(bag);
}
