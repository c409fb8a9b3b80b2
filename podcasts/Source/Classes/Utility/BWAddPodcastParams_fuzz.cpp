// Feeds arbitrary text as a subscription's URL (a link the person opened, a
// store page's feed): it is kept as written, taken to a web scheme with
// everything after the scheme's colon kept, the web URL after "feed:" or
// "pcast:" kept, or refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "podcasts/Source/Classes/Utility/BWAddPodcastParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  BWAddPodcastParams params;
  params.setUrl(text);
  const std::string& url = params.url();
  if (url.empty() || url == text) return 0;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) __builtin_trap();
  const std::string rest = text.substr(colon + 1);
  if (url != "http:" + rest && url != "https:" + rest && url != rest) __builtin_trap();
  return 0;
}
