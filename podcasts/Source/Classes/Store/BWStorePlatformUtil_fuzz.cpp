#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale/DateFormatter.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

namespace {

// The release day as ICU's own reader and writer make it, which the
// conversion's direct reading of plain days must match text for text.
std::optional<std::string> icuReleaseDay(const std::string& text) {
  static const auto reader = plat::locale::DateFormatter::withPattern("yyyy-MM-dd", "en_US_POSIX", "GMT");
  static const auto writer = plat::locale::DateFormatter::withStyles(2, 0, false, {}, "GMT");
  if (!reader.ok() || !writer.ok()) std::abort();
  const std::optional<double> when = (*reader)->parse(text);
  if (!when) return std::nullopt;
  return (*writer)->format(*when);
}

}  // namespace

// A lookup answer as the store sends it, read and each result converted; each
// result's release day is written as ICU reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  plat::ValueRef results = RWContentLookupService::resultsFromResponse(body, {1, 2, 1000000000003});
  for (const auto& [id, item] : results->entries()) {
    bool restricted = false;
    (void)BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(item, 600, &restricted);
    plat::ValueRef release = item && item->is(plat::Kind::Dictionary) ? item->entry("releaseDate") : nullptr;
    if (release && release->is(plat::Kind::String) &&
        BWStorePlatformUtil::formatDate(release->str()) != icuReleaseDay(release->str()))
      std::abort();
  }
  return 0;
}
