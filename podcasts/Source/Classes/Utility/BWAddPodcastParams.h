// BWAddPodcastParams: one request to subscribe to a feed, as handed to the
// subscription manager: the feed URL, the store's page location and
// collection id when the store asked, and whether the person asked.
//
// setUrl takes the podcast schemes to the web ones, keeping everything after
// the scheme's colon: "pcast:" and "feed:" become "http:", "pcasts:" and
// "feeds:" become "https:" (in any case); a URL of any other scheme is kept as
// written; text that is not a URL, before or after the change, leaves the URL
// empty.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class BWAddPodcastParams {
 public:
  using Completion = std::function<void(const std::optional<std::string>& uuid)>;

  void setUrl(const std::string& url);
  const std::string& url() const { return url_; }

  bool userInitiated() const { return userInitiated_; }
  void setUserInitiated(bool userInitiated) { userInitiated_ = userInitiated; }

  // A store reporting location, such as "pssf"; none for the person's own requests.
  const std::optional<std::string>& location() const { return location_; }
  void setLocation(std::optional<std::string> location) { location_ = std::move(location); }

  // 0 when the caller has none.
  int64_t storeCollectionId() const { return storeCollectionId_; }
  void setStoreCollectionId(int64_t id) { storeCollectionId_ = id; }

  // Ours: told once when the request ends, with the podcast's uuid on success.
  const Completion& completion() const { return completion_; }
  void complete(const std::optional<std::string>& uuid) const {
    if (completion_) completion_(uuid);
  }
  void setCompletion(Completion completion) { completion_ = std::move(completion); }
  Completion takeCompletion() { return std::exchange(completion_, nullptr); }

 private:
  bool userInitiated_ = true;
  std::string url_;
  std::optional<std::string> location_;
  int64_t storeCollectionId_ = 0;
  Completion completion_;
};
