/*
 * Feeds arbitrary bytes to the RSS and Atom date readers and drops the results, so only crashes
 * and sanitizer reports count.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Source/Classes/Utility/BWDateParser.h"
#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)BWDateParser().dateFromRSSDateString(text);
  BWPodcastParser parser;
  (void)parser.dateFromAtomDateString(text);
  return 0;
}
