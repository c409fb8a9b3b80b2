/*
 * Hands out the share address and image only when a data source is set and the type equals
 * bw_activity::kDropbeam; every other request gets an empty answer.
 */
#include "podcasts/Source/Classes/View Controllers/BWDropbeamActivityItemSource.h"

std::optional<std::string> BWDropbeamActivityItemSource::itemForActivityType(const std::string& type) const {
  if (!dataSource_ || type != bw_activity::kDropbeam) return std::nullopt;
  return dataSource_->shareURL;
}

plat::image::ImageRef BWDropbeamActivityItemSource::thumbnailImageForActivityType(const std::string& type) const {
  if (!dataSource_ || type != bw_activity::kDropbeam) return nullptr;
  return dataSource_->shareImage;
}
