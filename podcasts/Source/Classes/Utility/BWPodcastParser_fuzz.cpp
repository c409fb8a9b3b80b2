/*
 * Hands arbitrary bytes to a fresh parser as one whole document, then asks each item it kept for
 * its description.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BWPodcastParser parser;
  RWPodcastFeed feed = parser.parseWithData(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& item : feed.items) (void)item.description();
  return 0;
}
