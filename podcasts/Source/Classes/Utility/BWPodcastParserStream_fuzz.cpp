// Feeds arbitrary bytes as a feed that arrives in pieces, as a download hands
// them over: the first byte is the size of each piece (0: the whole document
// in one), the rest the document. The feed read in pieces must be the feed
// read whole when neither read failed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t piece = data[0] == 0 ? doc.size() : data[0];
  BWPodcastParser whole;
  const RWPodcastFeed feed = whole.parseWithData(doc);

  BWPodcastParser pushed;
  pushed.beginStreamParse();
  for (size_t at = 0; at < doc.size(); at += piece) pushed.pushStreamData(doc.substr(at, piece));
  const RWPodcastFeed streamed = pushed.finishStreamParse();
  if (!whole.parseError() && !pushed.parseError() && !(streamed == feed)) __builtin_trap();
  return 0;
}
