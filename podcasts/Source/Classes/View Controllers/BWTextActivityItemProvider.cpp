/*
 * Chooses the share text by activity; a network whose own message is unset falls through to the
 * common one, and no data source means no text.
 */
#include "podcasts/Source/Classes/View Controllers/BWTextActivityItemProvider.h"

std::optional<std::string> BWTextActivityItemProvider::itemForActivityType(const std::string& type) const {
  if (!dataSource_ || type == bw_activity::kCopyToPasteboard) return std::nullopt;
  if (type == bw_activity::kPostToTwitter && dataSource_->twitterShareMessage) return dataSource_->twitterShareMessage;
  if (type == bw_activity::kPostToFacebook && dataSource_->facebookShareMessage) return dataSource_->facebookShareMessage;
  return dataSource_->shareMessage;
}
