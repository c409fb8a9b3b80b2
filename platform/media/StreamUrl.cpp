/*
 * Turns a StreamTarget into a bwstream URL and back, and builds a target from a location as
 * callers write it. encode() checks nothing, while decode() and targetFor() both finish in
 * checkLocation(), so a target from either one has passed the same rules. The functions share no
 * state and can be called in any order.
 */
#include "platform/media/StreamUrl.h"

#include <cctype>

namespace plat::media {
namespace {

constexpr std::string_view kHttpPrefix = "bwstream://http/";
constexpr std::string_view kFilePrefix = "bwstream://file/";

// Only `s` is lowered, so `prefix` must already be lower case. The unsigned char cast matters
// because std::tolower is undefined for negative values.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs on decoded text, so an escaped NUL or an escaped ".." is caught as well as a plain one.
Status checkLocation(const StreamTarget& t) {
  if (t.location.find('\0') != std::string::npos) return invalidArgumentError("stream location holds a NUL");
  if (t.kind == StreamTarget::Kind::kHttp) {
    if (!startsWithNoCase(t.location, "http://") && !startsWithNoCase(t.location, "https://"))
      return invalidArgumentError("stream location is not an http(s) URL");
    return Status::okStatus();
  }
  if (t.location.empty() || t.location[0] != '/') return invalidArgumentError("stream file path is not absolute");
  size_t at = 1;
  // Walks the parts between slashes: "/a/../b" gives "a", then ".." and is refused. Empty parts
  // pass, and `<=` lets a trailing slash yield one last empty part before `at` moves past the end.
  while (at <= t.location.size()) {
    size_t end = t.location.find('/', at);
    if (end == std::string::npos) end = t.location.size();
    std::string_view part(t.location.data() + at, end - at);
    if (part == "." || part == "..") return invalidArgumentError("stream file path holds . or ..");
    at = end + 1;
  }
  return Status::okStatus();
}

}  // namespace

std::string StreamUrl::encode(const StreamTarget& target) {
  static const char* hex = "0123456789ABCDEF";
  std::string out(target.kind == StreamTarget::Kind::kHttp ? kHttpPrefix : kFilePrefix);
  // The unsigned type keeps `c >> 4` within 0 to 15 for bytes above 127. A '%' is escaped too, so
  // "%20" inside a location becomes "%2520" and decodes back to "%20".
  for (unsigned char c : target.location) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

StatusOr<StreamTarget> StreamUrl::decode(std::string_view url) {
  StreamTarget t;
  std::string_view rest;
  if (url.substr(0, kHttpPrefix.size()) == kHttpPrefix) {
    t.kind = StreamTarget::Kind::kHttp;
    rest = url.substr(kHttpPrefix.size());
  } else if (url.substr(0, kFilePrefix.size()) == kFilePrefix) {
    t.kind = StreamTarget::Kind::kFile;
    rest = url.substr(kFilePrefix.size());
  } else {
    return invalidArgumentError("not a stream URL");
  }
  t.location.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      t.location.push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside `rest`: "%4" has size 2 and fails at i = 0, while "%41" has size
    // 3 and gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= rest.size()) return invalidArgumentError("stream URL ends in an escape");
    int hi = hexValue(rest[i + 1]);
    int lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return invalidArgumentError("stream URL holds a bad escape");
    t.location.push_back(char(hi * 16 + lo));
    i += 2;
  }
  if (Status s = checkLocation(t); !s.ok()) return s;
  return t;
}

StatusOr<StreamTarget> StreamUrl::targetFor(std::string_view location) {
  StreamTarget t;
  // An http location is kept as written, its own escapes included.
  if (startsWithNoCase(location, "http://") || startsWithNoCase(location, "https://")) {
    t.kind = StreamTarget::Kind::kHttp;
    t.location = std::string(location);
  } else if (startsWithNoCase(location, "file://")) {
    t.kind = StreamTarget::Kind::kFile;
    std::string_view path = location.substr(7);
    for (size_t i = 0; i < path.size(); ++i) {
      // Unlike decode(), a '%' without two hex digits after it stays as a literal character.
      if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
        t.location.push_back(char(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
        i += 2;
      } else {
        t.location.push_back(path[i]);
      }
    }
  } else {
    t.kind = StreamTarget::Kind::kFile;
    t.location = std::string(location);
  }
  if (Status s = checkLocation(t); !s.ok()) return s;
  return t;
}

}  // namespace plat::media
