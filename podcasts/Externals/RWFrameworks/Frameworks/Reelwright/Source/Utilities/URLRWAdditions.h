// URL(RWAdditions): query and fragment parameters, store identifiers and
// extended attributes of URLs (given as their absolute text).
//
// Parameter dictionaries map a key to a value or to nullopt (a key without
// "="). Extended attributes live in the "user." namespace: the name a caller
// gives follows that prefix (Linux keeps other names for privileged
// processes). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/Value.h"

class URLRWAdditions {
 public:
  using Parameters = std::map<std::string, std::optional<std::string>>;

  // The store product sheet's parameter that carries the item identifier.
  static constexpr const char* kStoreItemIdentifierParameter = "itemIdentifier";

  static Parameters percentEncodedStringToDictionary(std::optional<std::string_view> text);
  static std::string dictionaryToEscapedQueryString(const Parameters& parameters);

  static std::string href(std::string_view url);
  // Whether the text begins, ignoring case, with "http://" or "https://" and goes on past it.
  static bool isHttpURL(std::string_view text);
  static std::string URLByAppendingHashString(std::string_view url, const Parameters& parameters);
  static std::string URLByAppendingQueryString(std::string_view url, const Parameters& parameters);
  // nullopt when the result is no URL.
  static std::optional<std::string> URLByReplacingWithScheme(std::string_view url, std::string_view scheme);
  static std::string unescapedPath(std::string_view url);

  // The URL's file path: a "file:" URL's path, or the text itself when it
  // has no scheme.
  static std::optional<std::string> xattrNamed(std::string_view url, std::string_view name);
  // 0 on success, -1 on failure (errno set).
  static int setXattr(std::string_view url, std::string_view text, std::string_view name);

  // A dictionary, or nullptr.
  static plat::ValueRef storeSheetQueryDictionary(std::string_view url);
  static int64_t cleanUrlToStoreId(std::string_view url);
  // The date (reference seconds) of the "Last-Modified" field of a HEAD
  // request's answer, or nothing on any failure. Blocks until the answer
  // arrives (60 s at most); not for the reactor's own thread.
  static std::optional<double> lastModifiedDateOfResource(const std::string& url);
  static int64_t cleanUrlToStoreTrackId(std::string_view url);
  static std::optional<std::string> cleanUrlToEpisodeGuid(std::string_view url);

  // The URL's parts, not resolved against any base.
  struct Components {
    std::string scheme;     // without ":"
    std::string authority;  // without "//"; hasAuthority tells an empty one from none
    bool hasAuthority = false;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string text() const;
  };
  static Components components(std::string_view url);
  // The same parts as views into `url` (nothing copied; for hot paths).
  struct ComponentViews {
    std::string_view scheme;
    std::string_view authority;
    bool hasAuthority = false;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
  };
  static ComponentViews componentViews(std::string_view url);
};
