#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"

#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

void BWEpisodeSyncProcessor::resetVersionForFeedUrl(const std::string& feedUrl) {
  if (feedUrl.empty()) return;
  plat::ValueRef versions = BWUserDefaults::objectForKey(kVersionsKey);
  if (!versions || !versions->is(plat::Kind::Dictionary) || !versions->entry(feedUrl)) return;
  plat::ValueRef copy = versions->copy();
  copy->removeEntry(feedUrl);
  BWUserDefaults::setObject(kVersionsKey, copy);
}
