// RWPodcastFeed: a parsed feed document, its channel fields and its items in
// document order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeedItem.h"

struct RWPodcastFeed {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> provider;
  std::optional<std::string> feedDescription;
  std::optional<std::string> category;
  std::optional<std::string> imageURL;
  std::optional<std::string> globalImageURL;
  std::optional<std::string> updatedFeedURL;
  bool isExplicit = false;
  std::vector<RWPodcastFeedItem> items;
  bool operator==(const RWPodcastFeed&) const = default;
};
