// BWShareUtilDataSource: what one shared thing offers a share sheet: a
// message (with Twitter's and Facebook's own when set), an image and an
// address; and the activity types the share items choose by. There is no
// share sheet or outside sharing service on this platform: the item sources
// are built for the day one exists, and nothing presents them.
#pragma once

#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace bw_activity {
inline constexpr const char* kCopyToPasteboard = "com.zarvo.podcasts.activity.copyToPasteboard";
inline constexpr const char* kPostToTwitter = "com.zarvo.podcasts.activity.postToTwitter";
inline constexpr const char* kPostToFacebook = "com.zarvo.podcasts.activity.postToFacebook";
inline constexpr const char* kMessage = "com.zarvo.podcasts.activity.message";
inline constexpr const char* kDropbeam = "com.zarvo.podcasts.activity.dropbeam";
}  // namespace bw_activity

struct BWShareUtilDataSource {
  std::string shareMessage;
  std::optional<std::string> twitterShareMessage;
  std::optional<std::string> facebookShareMessage;
  plat::image::ImageRef shareImage;
  std::string shareURL;
};
