/*
 * Passes key, load and cancel requests to the loader together with the stored object, and copes
 * with having no loader.
 */
#include "platform/ui/TVImageProxy.h"

namespace plat::ui {

TVImageProxy::TVImageProxy(std::any object, std::shared_ptr<TVImageLoader> loader, int64_t groupType)
    : object_(std::move(object)), loader_(std::move(loader)), groupType_(groupType) {}

std::string TVImageProxy::imageKey() const { return loader_ ? loader_->imageKeyForObject(object_) : std::string(); }

void TVImageProxy::load(double width, double height, TVImageLoader::Completion completion) const {
  if (!loader_) {
    // The completion still runs, at once on the calling thread, so callers must accept a null
    // image.
    if (completion) completion(nullptr);
    return;
  }
  loader_->loadImageForObject(object_, width, height, false, std::move(completion));
}

void TVImageProxy::cancel() const {
  if (loader_) loader_->cancelLoad(object_);
}

}  // namespace plat::ui
