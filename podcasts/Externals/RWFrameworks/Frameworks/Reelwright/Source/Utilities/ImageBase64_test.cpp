/*
 * Checks the data URL by a round trip: a three-pixel PNG is put into a temporary app bundle,
 * fetched by name, then decoded from base64 and PNG and compared pixel by pixel. The environment
 * must set up that bundle before the first lookup of the main bundle.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageBase64.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/image/Codec.h"
#include "platform/plist/Plist.h"
#include "platform/testing/FileEnvironment.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"

namespace {

constexpr const char* kPrefix = "data:image/png;base64,";

// Three distinct opaque pixels in a row.
plat::image::Bitmap pixels() {
  auto bitmap = plat::image::Bitmap::make(3, 1);
  EXPECT_TRUE(bitmap.ok());
  const uint32_t words[] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
  std::memcpy(bitmap->data(), words, sizeof words);
  // The words were written behind Cairo's back, so the bitmap has to be told that its pixels
  // changed.
  bitmap->markDirty();
  return *std::move(bitmap);
}

// A main bundle of its own, with "dot.png" among its resources; made before
// anything asks for the main bundle.
class DotBundle : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/imagebase64.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place and needs a writable, null-terminated buffer.
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name.data();
    const std::string bundle = root_ + "/test.app";
    std::filesystem::create_directories(bundle + "/Resources");
    auto info = plat::Value::dictionary();
    info->setEntry("BundleIdentifier", plat::Value::string("com.zarvo.imagebase64test"));
    std::vector<uint8_t> plist;
    ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Xml, plist));
    std::ofstream(bundle + "/Info.plist", std::ios::binary)
        .write(reinterpret_cast<const char*>(plist.data()), static_cast<std::streamsize>(plist.size()));
    auto png = plat::image::encodePng(pixels());
    ASSERT_TRUE(png.ok());
    std::ofstream(bundle + "/Resources/dot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Set last, once the property list and the picture are both on disk.
    setenv("PLATFORM_MAIN_BUNDLE", bundle.c_str(), 1);
  }
  void TearDown() override {
    // The error_code overload does not throw, so a failed cleanup cannot fail the run.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new DotBundle);

TEST(ImageBase64Test, TheDataURLCarriesThePNGOfTheNamedImage) {
  // A bare name falls back to "png", so both spellings must reach the same file.
  for (const char* name : {"dot", "dot.png"}) {
    auto url = ImageBase64::base64ImageNamed(name);
    ASSERT_TRUE(url) << name;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(url->rfind(kPrefix, 0), 0u) << *url;
    auto png = DataBase64::dataWithBase64EncodedString(std::string_view(*url).substr(std::strlen(kPrefix)));
    ASSERT_TRUE(png) << *url;
    auto decoded = plat::image::decodePng(png->data(), png->size());
    ASSERT_TRUE(decoded.ok()) << decoded.status().toString();
    const plat::image::Bitmap expected = pixels();
    ASSERT_EQ(decoded->width(), 3);
    ASSERT_EQ(decoded->height(), 1);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(decoded->pixelARGB(x, 0), expected.pixelARGB(x, 0)) << x;
  }
}

TEST(ImageBase64Test, ANameWithoutAnImageGivesNoURL) {
  EXPECT_FALSE(ImageBase64::base64ImageNamed("missing"));
  // The last dot splits this into "../test.app/Info" and "plist"; a property list must not come
  // out as a picture.
  EXPECT_FALSE(ImageBase64::base64ImageNamed("../test.app/Info.plist"));
}

}  // namespace
