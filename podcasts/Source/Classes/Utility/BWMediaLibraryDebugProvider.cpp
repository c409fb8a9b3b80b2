/*
 * Dumps the library's podcast items as JSON text in which each property value is itself a string.
 * debugData joins the two queries' results, walks the wrapper's property list for each item and
 * passes the values through descriptionOfValue before writing the whole array. The library is held
 * by plain pointer, so one passed in by the caller must outlive the provider.
 */
#include "podcasts/Source/Classes/Utility/BWMediaLibraryDebugProvider.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/json/Json.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "podcasts/Source/Classes/Support/BWMLMediaItem.h"

using plat::medialibrary::MediaItem;
using plat::medialibrary::MediaLibrary;

BWMediaLibraryDebugProvider::BWMediaLibraryDebugProvider() : library_(&MediaLibrary::defaultMediaLibrary()) {}

std::string BWMediaLibraryDebugProvider::descriptionOfValue(const plat::Value& value) {
  switch (value.kind()) {
    case plat::Kind::String:
      return value.str();
    case plat::Kind::Boolean:
      return value.boolValue() ? "1" : "0";
    case plat::Kind::Number:
      break;
    case plat::Kind::Date: {
      // Reference seconds (from 2001-01-01 UTC) to a calendar time in UTC.
      const double unix = std::floor(value.dateValue()) + 978307200.0;
      // Checked before the cast, because converting NaN, an infinity or a value too large for
      // time_t is undefined; such dates become an empty text. The floor above rounds down on both
      // sides of the reference date: -0.5 becomes -1 and gives 2000-12-31 23:59:59.
      if (!std::isfinite(unix) || std::fabs(unix) > 1e15) return "";
      std::time_t t = static_cast<std::time_t>(unix);
      std::tm tm{};
      if (!::gmtime_r(&t, &tm)) return "";
      char text[64];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
      return text;
    }
    case plat::Kind::Data: {
      std::string out = "<";
      // Two digits and the terminating zero; %02x keeps a leading zero, so byte 0x0a gives "0a".
      char hex[3];
      for (uint8_t b : value.bytes()) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
      }
      return out + ">";
    }
    default: {
      std::string out;
      return plat::json::write(value, out) ? out : value.str();
    }
  }
  // Numbers: the JSON writer's shortest form (integers as integers); a
  // number JSON cannot hold (NaN, infinity) by printf.
  std::string out;
  if (plat::json::write(value, out)) return out;
  double d = 0;
  value.numberAs(d);
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}

std::optional<std::string> BWMediaLibraryDebugProvider::debugData() const {
  // Both queries as the library answers them; grouping them by playlist
  // would not change their items, so they are read as lists.
  auto items = library_->itemsWithMediaType(MediaItem::kMediaTypeVideoPodcast);
  auto podcasts = library_->itemsWithMediaType(MediaItem::kMediaTypePodcast);
  items.insert(items.end(), podcasts.begin(), podcasts.end());
  auto dump = plat::Value::array();
  for (const auto& item : items) {
    auto entry = plat::Value::dictionary();
    item->enumerateValuesForProperties(BWMLMediaItem::propertiesForMediaItem(),
                                       [&](const std::string& property, const plat::ValueRef& v) {
                                         // Values become text before they enter the entry, so a
                                         // number JSON cannot hold reaches the writer as a string
                                         // and does not stop the dump.
                                         entry->setEntry(property, plat::Value::string(descriptionOfValue(*v)));
                                       });
    dump->append(entry);
  }
  std::string text;
  if (!plat::json::write(*dump, text)) return std::nullopt;
  return text;
}
