// Outside URLs (feed, enclosure, artwork and store page addresses) through
// the parts, parameter and store-id readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"

// Feeds arbitrary bytes to the URL readers and stops on a trap when one of two round trips fails.
// The first splits the input into parts and joins them again; the second escapes the text and
// unescapes it. The other calls discard their results, so they serve to expose crashes and, in a
// build with sanitizers, memory errors. The input doubles as a whole URL and as the source of the
// query and fragment handed to the parameter functions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The view carries an explicit length: the bytes need no terminator and may contain NULs or
  // broken UTF-8.
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  // The parts put together again are the text they came from.
  const URLRWAdditions::Components parts = URLRWAdditions::components(url);
  // This holds for any bytes because splitting drops nothing but separators that text() can put
  // back.
  if (parts.text() != url) __builtin_trap();
  // Decoded here so that a dictionary made from the input, not a fixed one, goes on to the
  // escaping function.
  const URLRWAdditions::Parameters query = URLRWAdditions::percentEncodedStringToDictionary(parts.query);
  (void)URLRWAdditions::percentEncodedStringToDictionary(parts.fragment);
  (void)URLRWAdditions::dictionaryToEscapedQueryString(query);
  (void)URLRWAdditions::URLByAppendingQueryString(url, {{"a", "b c"}, {"k", std::nullopt}});
  (void)URLRWAdditions::URLByAppendingHashString(url, {{"t", "1"}});
  (void)URLRWAdditions::URLByReplacingWithScheme(url, "https");
  (void)URLRWAdditions::href(url);
  (void)URLRWAdditions::unescapedPath(url);
  (void)URLRWAdditions::storeSheetQueryDictionary(url);
  (void)URLRWAdditions::cleanUrlToStoreId(url);
  (void)URLRWAdditions::cleanUrlToStoreTrackId(url);
  (void)URLRWAdditions::cleanUrlToEpisodeGuid(url);
  (void)StringRWAdditions::URLFragmentString(url);
  (void)StringRWAdditions::stringByRemovingURLFragment(url);
  (void)StringRWAdditions::dictionaryByDecomposingQueryStringWithURLDecode(url, true);
  (void)StringRWAdditions::dictionaryByDecomposingQueryStringWithURLDecode(url, false);
  // Escaped text reads back as itself.
  if (plat::Value::isValidUtf8(url)) {
    // Limited to valid UTF-8, since unescaping rejects bytes that are not.
    auto back = StringRWAdditions::stringByRemovingPercentEscapes(StringRWAdditions::stringWithPercentEscape(url));
    if (!back || *back != url) __builtin_trap();
  }
  return 0;
}
