// StreamUrl: the one kind of URL the media core is given. A location (an
// http(s) URL fetched by our own fetcher, or a file path inside the
// application's own folders) is carried percent-encoded behind our scheme:
//
//   bwstream://http/<percent-encoded http or https URL>
//   bwstream://file/<percent-encoded absolute path>
//
// Feed enclosures are outside input: wrapping them keeps them away from the
// core's own loaders and schemes. decode() is strict: any other scheme or
// kind, a bad escape, a NUL, an http location that is not http(s), or a file
// path that is relative or holds "." or ".." components is an error.
#pragma once

#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"

namespace plat::media {

struct StreamTarget {
  enum class Kind { kHttp, kFile };
  Kind kind = Kind::kHttp;
  std::string location;
  bool operator==(const StreamTarget&) const = default;
};

class StreamUrl {
 public:
  static constexpr std::string_view kScheme = "bwstream";

  static std::string encode(const StreamTarget& target);
  static StatusOr<StreamTarget> decode(std::string_view url);
  // The target for a location as callers name it: an http(s) URL, or an
  // absolute path (optionally as a file:// URL).
  static StatusOr<StreamTarget> targetFor(std::string_view location);
};

}  // namespace plat::media
