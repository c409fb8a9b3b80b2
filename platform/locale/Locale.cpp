#include "platform/locale/Locale.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>

namespace plat::locale {

std::string currentLocaleIdentifier() {
  const char* base = icu::Locale::getDefault().getBaseName();
  return base ? base : "en_US_POSIX";
}

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> out;
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      std::string piece(rest.substr(0, colon));
      for (char& c : piece)
        if (c == '_') c = '-';
      if (!piece.empty()) out.push_back(piece);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (out.empty()) {
    const icu::Locale& l = icu::Locale::getDefault();
    std::string tag = l.getLanguage();
    if (*l.getCountry()) tag += std::string("-") + l.getCountry();
    out.push_back(tag.empty() ? "en" : tag);
  }
  return out;
}

std::string currentTimeZoneIdentifier() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

}  // namespace plat::locale
