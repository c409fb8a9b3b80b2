/*
 * Gives a share item the data source's image for an activity, or null without a data source or for
 * four excluded types.
 */
#include "podcasts/Source/Classes/View Controllers/BWImageActivityItemProvider.h"

plat::image::ImageRef BWImageActivityItemProvider::itemForActivityType(const std::string& type) const {
  if (!dataSource_) return nullptr;
  if (type == bw_activity::kCopyToPasteboard || type == bw_activity::kPostToFacebook || type == bw_activity::kMessage ||
      type == bw_activity::kDropbeam)
    return nullptr;
  return dataSource_->shareImage;
}
