/*
 * Checks bundles against real folders built under a temporary root. writeInfo() lays out a folder
 * with its Info.plist, and each test then opens it and compares the answers. The cases centre on
 * names and links that would lead outside the bundle, and on folders that must be refused.
 */
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// Returns void because ASSERT_TRUE needs it. A failure there leaves only this helper, and the
// calling test goes on.
void writeInfo(const std::string& dir, const plat::ValueRef& info) {
  std::filesystem::create_directories(dir + "/Resources");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Xml, bytes));
  std::ofstream(dir + "/Info.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
}

TEST(BundleTest, ReadsItsInfoAndFindsResourcesInsideIt) {
  plat::testing::ScopedPlatformRoot root;
  const std::string dir = root.root() + "/podcasts.app";
  auto schemes = plat::Value::array();
  schemes->append(plat::Value::string("feed"));
  schemes->append(plat::Value::string("pcast"));
  writeInfo(dir, plat::Value::dictionary({{"BundleIdentifier", plat::Value::string("com.zarvo.podcasts")},
                                          {"BundleName", plat::Value::string("podcasts")},
                                          {"ShortVersion", plat::Value::string("1.0")},
                                          {"URLSchemes", schemes}}));
  std::ofstream(dir + "/Resources/missingartwork.png") << "png";
  std::ofstream(root.root() + "/outside.png") << "no";
  // The link has a plain name and its target exists, so only resolving it shows that it leads
  // outside Resources.
  std::filesystem::create_symlink(root.root() + "/outside.png", dir + "/Resources/link.png");

  // The extra slash must be gone from bundlePath(), which is compared with dir below.
  auto bundle = plat::Bundle::open(dir + "/");
  ASSERT_TRUE(bundle.ok()) << bundle.status().toString();
  EXPECT_EQ((*bundle)->identifier(), "com.zarvo.podcasts");
  EXPECT_EQ((*bundle)->name(), "podcasts");
  EXPECT_EQ((*bundle)->shortVersion(), "1.0");
  EXPECT_EQ((*bundle)->urlSchemes(), (std::vector<std::string>{"feed", "pcast"}));
  EXPECT_EQ((*bundle)->bundlePath(), dir);
  EXPECT_TRUE((*bundle)->infoDictionary()->isFrozen());
  // Shared by every thread that asks: nested containers cannot change either.
  EXPECT_FALSE((*bundle)->objectForInfoDictionaryKey("URLSchemes")->append(plat::Value::string("http")));
  EXPECT_EQ((*bundle)->urlSchemes().size(), 2u);

  auto art = (*bundle)->pathForResource("missingartwork", "png");
  ASSERT_TRUE(art.ok());
  EXPECT_EQ(*art, dir + "/Resources/missingartwork.png");
  // "../Info" with "plist" names a file that does exist, so its refusal comes from the name and
  // not from a missing file.
  for (auto [name, type] : {std::pair{"absent", "png"}, {"../Info", "plist"}, {"..", ""}, {"link", "png"}})
    EXPECT_EQ((*bundle)->pathForResource(name, type).status().code(), plat::StatusCode::kNotFound) << name;
}

// The program is a file of the bundle's own folder, whichever key names it.
TEST(BundleTest, ExecutableStaysInTheBundleFolder) {
  plat::testing::ScopedPlatformRoot root;
  const std::string dir = root.root() + "/tool.app";
  struct Case {
    const char* executable;  // nullptr: no key
    const char* bundleName;
    const char* expected;
  };
  // The cases walk through the fallbacks: a plain Executable wins, then a plain BundleName, then
  // the folder's name. With no Executable and "../../usr/bin/x" as BundleName, "tool.app" gives
  // "tool".
  for (const Case& c : {Case{"tool", "Tool", "tool"}, Case{nullptr, "Tool", "Tool"}, Case{"../x", "Tool", "Tool"},
                        Case{nullptr, "../../usr/bin/x", "tool"}, Case{"a/b", "..", "tool"}}) {
    auto info = plat::Value::dictionary({{"BundleIdentifier", plat::Value::string("com.zarvo.tool")},
                                         {"BundleName", plat::Value::string(c.bundleName)}});
    if (c.executable) info->setEntry("Executable", plat::Value::string(c.executable));
    // Each round overwrites the same Info.plist; open() reads it anew, so nothing carries over.
    writeInfo(dir, info);
    auto bundle = plat::Bundle::open(dir);
    ASSERT_TRUE(bundle.ok()) << bundle.status().toString();
    EXPECT_EQ((*bundle)->executablePath(), dir + "/" + c.expected) << c.bundleName;
  }
}

TEST(BundleTest, RefusesFoldersWithoutAUsableInfo) {
  plat::testing::ScopedPlatformRoot root;
  EXPECT_FALSE(plat::Bundle::open(root.root() + "/none.app").ok());
  std::filesystem::create_directories(root.root() + "/bad.app");
  std::ofstream(root.root() + "/bad.app/Info.plist") << "not a plist";
  // Data loss, unlike the missing folder above, means that the folder is there but its Info.plist
  // cannot be used.
  EXPECT_EQ(plat::Bundle::open(root.root() + "/bad.app").status().code(), plat::StatusCode::kDataLoss);
  // A well-formed Info.plist is still refused when the one required key is absent.
  writeInfo(root.root() + "/noid.app", plat::Value::dictionary({{"BundleName", plat::Value::string("x")}}));
  EXPECT_EQ(plat::Bundle::open(root.root() + "/noid.app").status().code(), plat::StatusCode::kDataLoss);
}

}  // namespace
