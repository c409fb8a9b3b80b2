/*
 * Checks what three share items hand out when they draw on one shared data source. A table pairs
 * each activity type with the expected text, image and address, and the loop puts the same type to
 * all three items, so their rules can be compared row by row. The placeholder and thumbnail checks
 * come last, after a Twitter message has been added to the source.
 */
#include "podcasts/Source/Classes/View Controllers/BWTextActivityItemProvider.h"

#include <gtest/gtest.h>

#include "platform/image/Bitmap.h"
#include "podcasts/Source/Classes/View Controllers/BWDropbeamActivityItemSource.h"
#include "podcasts/Source/Classes/View Controllers/BWImageActivityItemProvider.h"

namespace {

namespace a = bw_activity;

TEST(ShareItems, EachItemsContentsPerActivityType) {
  auto source = std::make_shared<BWShareUtilDataSource>();
  source->shareMessage = "Listen to Morgenpost";
  source->facebookShareMessage = "On Facebook";
  source->shareImage = plat::image::Image::make(std::move(*plat::image::Bitmap::make(2, 2)));
  source->shareURL = "https://127.0.0.1/p/1";
  BWTextActivityItemProvider text(source);
  BWImageActivityItemProvider image(source);
  BWDropbeamActivityItemSource dropbeam(source);
  // A type outside the named constants shows the default answers: the general text and the image,
  // but no address.
  const std::string other = "com.example.other";
  using Image = plat::image::ImageRef;
  const std::optional<std::string> none;
  struct Case {
    std::string type;
    std::optional<std::string> text;
    Image image;
    std::optional<std::string> address;
  } cases[] = {
      {a::kCopyToPasteboard, none, nullptr, none},
      {a::kPostToTwitter, "Listen to Morgenpost", source->shareImage, none},
      {a::kPostToFacebook, "On Facebook", nullptr, none},
      {a::kMessage, "Listen to Morgenpost", nullptr, none},
      {a::kDropbeam, "Listen to Morgenpost", nullptr, "https://127.0.0.1/p/1"},
      {other, "Listen to Morgenpost", source->shareImage, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text.itemForActivityType(c.type), c.text) << c.type;
    EXPECT_EQ(image.itemForActivityType(c.type), c.image) << c.type;
    EXPECT_EQ(dropbeam.itemForActivityType(c.type), c.address) << c.type;
  }
  // This has to follow the loop, whose Twitter row expects the general message as the fallback.
  // The items already exist here, so the new answer also shows that they read the source after
  // construction.
  source->twitterShareMessage = "Tweet";
  EXPECT_EQ(text.itemForActivityType(a::kPostToTwitter), "Tweet");
  EXPECT_EQ(text.placeholderItem(), "Listen to Morgenpost");
  EXPECT_EQ(image.placeholderItem(), source->shareImage);
  EXPECT_EQ(dropbeam.placeholderItem(), "https://127.0.0.1/p/1");
  EXPECT_EQ(dropbeam.thumbnailImageForActivityType(a::kDropbeam), source->shareImage);
  EXPECT_EQ(dropbeam.thumbnailImageForActivityType(other), nullptr);
}

}  // namespace
