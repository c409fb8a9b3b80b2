// Feed titles and HTML descriptions as an import cleans them: the input is
// a podcast title, a newline, then an episode title or description.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string_view prefix = input.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 1);
  (void)StringBWAdditions::cleanedTitleStringWithPrefix(text, prefix);
  (void)StringBWAdditions::cleanedTitleStringWithPrefix(text, std::nullopt);
  (void)StringBWAdditions::stringByRemovingNewlineCharacters(input);
  (void)StringBWAdditions::stringBySmartlyStrippingHTML(input);
  (void)StringBWAdditions::containsStringInsensitive(text, prefix);
  (void)StringBWAdditions::words(input);
  return 0;
}
