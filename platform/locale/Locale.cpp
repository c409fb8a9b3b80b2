#include "platform/locale/Locale.h"

#include "platform/locale/PosixZoneRule.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace plat::locale {

std::string currentLocaleIdentifier() {
  const char* base = icu::Locale::getDefault().getBaseName();
  return base ? base : "en_US_POSIX";
}

bool isRightToLeft(std::string_view localeIdentifier) {
  std::string id(localeIdentifier);
  for (char& c : id)
    if (c == '-') c = '_';
  return uloc_isRightToLeft(id.c_str());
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

// A zone of ICU's database. ICU's custom "GMT+3" is no zone name: east of
// UTC, where the same text as a rule (the C library's reading) is west.
std::unique_ptr<icu::TimeZone> namedZone(const std::string& id) {
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(id);
  icu::UnicodeString canonical;
  UBool isSystemID = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(name, canonical, isSystemID, status);
  if (U_FAILURE(status) || !isSystemID) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(name));
  if (*zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

std::optional<std::string> zoneDatabase() {
  const char* dir = std::getenv("TZDIR");
  return resolvedPath(dir && *dir ? dir : "/usr/share/zoneinfo");
}

// The bytes of a regular file of zone file size (a few kilobytes; the cap
// keeps a wrong path cheap).
std::optional<std::string> zoneFileBytes(const std::string& path) {
  constexpr off_t kMaxBytes = 256 << 10;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxBytes) {
    bytes.emplace(static_cast<size_t>(info.st_size), '\0');
    if (::read(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) bytes.reset();
  }
  ::close(fd);
  return bytes;
}

// The zone of the database whose file holds the same bytes, by ICU's
// canonical name; of several (zones the database made links of one
// another), the first name in order, whatever the order of the folder.
std::unique_ptr<icu::TimeZone> sameZoneInDatabase(const std::string& bytes) {
  namespace fs = std::filesystem;
  const auto database = zoneDatabase();
  if (!database) return nullptr;
  std::optional<std::string> first;
  std::error_code error;
  for (fs::recursive_directory_iterator it(*database, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().lexically_relative(*database).string();
    if (it->is_directory(error)) {
      // The copies with POSIX or leap-second time name the same zones.
      if (name == "posix" || name == "right") it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error) || it->file_size(error) != bytes.size() || zoneFileBytes(it->path()) != bytes ||
        !namedZone(name))
      continue;
    icu::UnicodeString canonical;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(name), canonical, status);
    std::string id = name;
    if (U_SUCCESS(status)) {
      id.clear();
      canonical.toUTF8String(id);
    }
    if (!first || id < *first) first = std::move(id);
  }
  return first ? namedZone(*first) : nullptr;
}

// A zone file outside the database (a copy, not a link): the database's zone
// of the same bytes, else the file's closing rule, for today's offsets.
std::unique_ptr<icu::TimeZone> zoneOfFile(const std::string& path) {
  auto bytes = zoneFileBytes(path);
  if (!bytes) return nullptr;
  if (auto zone = sameZoneInDatabase(*bytes)) return zone;
  auto rule = PosixZoneRule::fromZoneFile(*bytes);
  if (!rule) return nullptr;
  return rule->first.createTimeZone(rule->second);
}

// As the C library reads TZ: a zone file, else a rule.
icu::TimeZone* hostTimeZone() {
  if (const char* tz = std::getenv("TZ")) {
    std::string_view path(tz);
    if (!path.empty() && path.front() == ':') path.remove_prefix(1);
    if (auto id = zoneFileIdentifier(tz)) {
      if (auto zone = namedZone(*id)) return zone.release();
    } else if (!path.empty() && path.front() == '/') {
      if (auto zone = zoneOfFile(std::string(path))) return zone.release();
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
  const auto database = zoneDatabase();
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
