#include "geofixd/Shared/GXToffle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "platform/signing/RecordSignature.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace fs = std::filesystem;

TEST(GXToffleTest, ASignatureVerifiesOnlyForItsOwnBytes) {
  plat::testing::ScopedPlatformRoot root;
  auto sig = GXToffle::signData("record");
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(GXToffle::verifyDataMatchesSignature("record", *sig));
  EXPECT_FALSE(GXToffle::verifyDataMatchesSignature("recore", *sig));
  auto changed = *sig;
  changed[0] ^= 0x80;
  EXPECT_FALSE(GXToffle::verifyDataMatchesSignature("record", changed));
  changed.pop_back();
  EXPECT_FALSE(GXToffle::verifyDataMatchesSignature("record", changed));
}

TEST(GXToffleTest, NoSignatureAndNoMatchWhenLibcryptoFails) {
  plat::testing::ScopedPlatformRoot root;
  ASSERT_TRUE(GXToffle::signData("record").has_value());  // the key exists
  // No provider answers the properties asked for: every fetch of libcrypto fails.
  ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=gx-none"), 1);
  const auto sig = GXToffle::signData("record");
  const bool zerosMatch = GXToffle::verifyDataMatchesSignature("record", std::vector<uint8_t>(32, 0));
  ASSERT_EQ(EVP_set_default_properties(nullptr, ""), 1);
  EXPECT_FALSE(sig.has_value());
  EXPECT_FALSE(zerosMatch);
}

TEST(RecordSignatureTest, RefusesAKeyFileOthersCanRead) {
  plat::testing::ScopedPlatformRoot root;
  const std::string path = root.path("/key");
  ASSERT_TRUE(plat::RecordSignature::open(path).ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(path, fs::perms(0644));
  EXPECT_EQ(plat::RecordSignature::open(path).status().code(), plat::StatusCode::kPermissionDenied);
  fs::permissions(path, fs::perms(0600));
  std::ofstream(path, std::ios::app) << "x";
  EXPECT_EQ(plat::RecordSignature::open(path).status().code(), plat::StatusCode::kDataLoss);
}

}  // namespace
