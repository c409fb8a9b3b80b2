// plat::DiscardableContent: an object that can drop its contents on request
// and say whether it did (a purgeable buffer, a decoded picture). Caches ask
// it before they evict it.
#pragma once

namespace plat {

class DiscardableContent {
 public:
  virtual ~DiscardableContent() = default;
  // Drops the contents when nothing is using them.
  virtual void discardContentIfPossible() = 0;
  virtual bool isContentDiscarded() const = 0;
};

}  // namespace plat
