#include "podcasts/Source/Classes/Utility/BWAddPodcastParams.h"

#include <curl/curl.h>

#include <algorithm>
#include <string_view>
#include <cctype>

namespace {

// The URL's scheme in lower case, or nothing when the text is not a URL.
std::optional<std::string> schemeOf(const std::string& text) {
  std::optional<std::string> scheme;
  CURLU* u = curl_url();
  if (!u) return scheme;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) {
    scheme = part;
    std::transform(scheme->begin(), scheme->end(), scheme->begin(), [](unsigned char c) { return std::tolower(c); });
  }
  curl_free(part);
  curl_url_cleanup(u);
  return scheme;
}

}  // namespace

void BWAddPodcastParams::setUrl(const std::string& url) {
  // The text is kept as written rather than as the parser would write it
  // again (which adds a "/" to a bare host): the feed URL is the podcast's key
  // in the library, and a request must find the podcast it subscribed before.
  url_.clear();
  // "feed:https://host/rss" names the web URL after the colon: it is kept as
  // it is (made into "http:https://host/rss" it would be no URL).
  for (std::string_view prefix : {"feed:", "pcast:"}) {
    if (url.size() <= prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      continue;
    const std::string inner = url.substr(prefix.size());
    if (std::optional<std::string> s = schemeOf(inner); s && (*s == "http" || *s == "https")) {
      url_ = inner;
      return;
    }
  }
  std::optional<std::string> scheme = schemeOf(url);
  if (!scheme) return;
  std::string web;
  if (*scheme == "pcast" || *scheme == "feed") web = "http:";
  else if (*scheme == "pcasts" || *scheme == "feeds") web = "https:";
  if (web.empty()) {
    url_ = url;
    return;
  }

  // A parsed URL starts with its scheme and a colon.
  web.append(url, scheme->size() + 1, std::string::npos);
  if (schemeOf(web)) url_ = std::move(web);
}
