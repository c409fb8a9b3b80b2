#include "platform/locale/Locale.h"

#include "platform/locale/PosixZoneRule.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <mutex>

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
  adoptHostTimeZone();
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

namespace {

std::optional<std::string> resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

std::unique_ptr<icu::TimeZone> namedZone(const std::string& id) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
  if (*zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

// As the C library reads TZ: a zone file, else a rule.
icu::TimeZone* hostTimeZone() {
  if (const char* tz = std::getenv("TZ")) {
    if (auto id = zoneFileIdentifier(tz)) {
      if (auto zone = namedZone(*id)) return zone.release();
    } else if (*tz != ':') {
      if (auto zone = namedZone(tz)) return zone.release();
      if (auto rule = PosixZoneRule::parse(tz))
        if (auto zone = rule->createTimeZone(tz)) return zone.release();
    }
  }
  return icu::TimeZone::detectHostTimeZone();
}

}  // namespace

std::optional<std::string> zoneFileIdentifier(std::string_view tz) {
  if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
  if (tz.empty() || tz.front() != '/') return std::nullopt;
  const auto file = resolvedPath(std::string(tz));
  const char* dir = std::getenv("TZDIR");
  const auto database = resolvedPath(dir && *dir ? dir : "/usr/share/zoneinfo");
  if (!file || !database || file->size() <= database->size() + 1 || file->compare(0, database->size(), *database) != 0 ||
      (*file)[database->size()] != '/')
    return std::nullopt;
  std::string id = file->substr(database->size() + 1);
  // The database's copies with POSIX or leap-second time name the same zones.
  for (std::string_view copies : {"posix/", "right/"})
    if (id.compare(0, copies.size(), copies) == 0) id.erase(0, copies.size());
  return id;
}

void adoptHostTimeZone(bool again) {
  static std::once_flag first;
  if (again) {
    icu::TimeZone::adoptDefault(hostTimeZone());
    return;
  }
  std::call_once(first, [] { icu::TimeZone::adoptDefault(hostTimeZone()); });
}

}  // namespace plat::locale
