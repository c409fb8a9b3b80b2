#include "geofixd/Shared/GXLocalization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

void writePlist(const std::string& path, const plat::ValueRef& value, plat::plist::Format format) {
  fs::create_directories(fs::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*value, format, bytes));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

plat::ValueRef table(std::initializer_list<std::pair<const char*, const char*>> entries) {
  plat::ValueRef dict = plat::Value::dictionary();
  for (const auto& [key, text] : entries) dict->setEntry(key, plat::Value::string(text));
  return dict;
}

// The preferred languages as another process would store them; nothing for an
// empty list. The process then re-reads the domain.
void setLanguages(const std::vector<std::string>& languages) {
  const std::string path = plat::prefs::filePath(GXLocalization::kGlobalDomain, "mobile");
  ASSERT_FALSE(path.empty());
  if (languages.empty()) {
    fs::remove(path);
  } else {
    plat::ValueRef list = plat::Value::array();
    for (const std::string& language : languages) list->append(plat::Value::string(language));
    writePlist(path, plat::Value::dictionary({{GXLocalization::kLanguagesKey, list}}), plat::plist::Format::Binary);
  }
  ASSERT_TRUE(plat::prefs::synchronize(GXLocalization::kGlobalDomain, "mobile"));
}

// The framework bundle with the daemon's table in English and German; it must
// exist before the singleton is made.
class LocalizationRoot : public plat::testing::PlatformRootEnvironment {
 public:
  LocalizationRoot() : PlatformRootEnvironment(true) {}
  void prepare() override {
    const std::string framework = GXDaemonCache::getFrameworkDirectory();
    writePlist(framework + "/en.lproj/geofixd.strings", table({{"ALLOW", "Allow"}, {"DENY", "Don't Allow"}}),
               plat::plist::Format::Xml);
    writePlist(framework + "/de.lproj/geofixd.strings", table({{"ALLOW", "Erlauben"}}), plat::plist::Format::Binary);
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new LocalizationRoot);

std::string makeBundle(const std::string& name) {
  const std::string path = plat::paths::map("/Applications/" + name + ".app");
  fs::create_directories(path);
  return path;
}

TEST(GXLocalization, DaemonStringsFollowTheLanguageWithoutRestart) {
  GXLocalization* localization = GXLocalization::instance();
  setLanguages({});
  {
    GXLogCapture log;
    localization->onLanguageChanged();
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("language changed - refreshing"));
    EXPECT_THAT(text, HasSubstr("could not get zarvo languages array, assuming english"));
    EXPECT_EQ(text.find("could not get zarvo"), text.rfind("could not get zarvo"));  // once per load
    EXPECT_EQ(localization->copyString("ALLOW"), "Allow");
  }
  {
    GXLogCapture log;
    EXPECT_EQ(GXLocalization::instance()->copyString("MISSING"), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("no corresponding string for MISSING"));
  }

  setLanguages({"de-CH", "en"});
  EXPECT_EQ(GXLocalization::instance()->copyString("ALLOW"), "Allow");
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(GXLocalization::kLanguageChangedNotification));
  EXPECT_TRUE(plat::testing::runMainUntil([] { return GXLocalization::instance()->copyString("ALLOW") == "Erlauben"; }));
  // The German table has no "DENY": no English mixed in.
  EXPECT_EQ(GXLocalization::instance()->copyString("DENY"), std::nullopt);

  setLanguages({"en"});
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(GXLocalization::kLanguageChangedNotification));
  EXPECT_TRUE(plat::testing::runMainUntil([] { return GXLocalization::instance()->copyString("DENY") == "Don't Allow"; }));
}

TEST(GXLocalization, ClientBundleStrings) {
  setLanguages({"fr", "en"});
  GXLocalization& localization = *GXLocalization::instance();

  const std::string localized = makeBundle("Localized");
  writePlist(localized + "/Info.plist", table({{"Usage", "plain"}, {"Other", "unlocalized"}}), plat::plist::Format::Xml);
  writePlist(localized + "/en.lproj/InfoPlist.strings", table({{"Usage", "english"}}), plat::plist::Format::Xml);
  writePlist(localized + "/fr.lproj/InfoPlist.strings", table({{"Usage", "français"}}), plat::plist::Format::Binary);
  auto bundle = GXLocalization::Bundle::open(localized);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(localization.copyStringFromBundle(bundle, "Usage"), "français");
  EXPECT_EQ(localization.copyStringFromBundle(bundle, "Other"), "unlocalized");  // not in the table
  EXPECT_EQ(localization.copyStringFromBundle(bundle, "Absent"), std::nullopt);
  EXPECT_EQ(localization.copyStringFromBundle(nullptr, "Usage"), std::nullopt);
  EXPECT_EQ(localization.copyStringFromBundle(bundle, ""), std::nullopt);

  // No localized table at all: the unlocalized string, after the warning.
  const std::string plain = makeBundle("Plain");
  plat::ValueRef info = table({{"Usage", "plain text"}});
  info->setEntry("Count", plat::Value::int32(3));
  writePlist(plain + "/Info.plist", info, plat::plist::Format::Binary);
  {
    GXLogCapture log;
    EXPECT_EQ(localization.copyStringFromBundle(GXLocalization::Bundle::open(plain), "Usage"), "plain text");
    EXPECT_THAT(log.text(), HasSubstr("issue retrieving localized strings for bundle 'file://" + plain + "/'"));
  }
  {
    GXLogCapture log;
    EXPECT_EQ(localization.copyStringFromBundle(GXLocalization::Bundle::open(plain), "Count"), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("key Count does not contain a string value"));
  }

  EXPECT_EQ(GXLocalization::Bundle::open(plain + "/Info.plist"), nullptr);
  EXPECT_EQ(GXLocalization::Bundle::open(plain + "/missing"), nullptr);
}

// A client's bundle is its maker's: a link in it that leads out of the bundle
// (to a file the client could not read, which the daemon may) is not
// followed, whether it is the localization folder, the table or the Info
// dictionary; links that stay inside the bundle still work.
TEST(GXLocalization, LinksOutOfAClientBundleAreNotFollowed) {
  setLanguages({"en"});
  GXLocalization& localization = *GXLocalization::instance();
  const std::string outside = plat::paths::map("/private/var/root/secret");
  writePlist(outside + "/InfoPlist.strings", table({{"Usage", "secret"}}), plat::plist::Format::Xml);
  writePlist(outside + "/Info.plist", table({{"Usage", "secret"}}), plat::plist::Format::Xml);
  struct Case {
    const char* name;
    const char* link;    // in the bundle
    std::string target;  // what the link names
    std::optional<std::string> usage;
  };
  const Case cases[] = {
      {"FolderOut", "en.lproj", outside, "plain"},
      {"TableOut", "en.lproj/InfoPlist.strings", outside + "/InfoPlist.strings", "plain"},
      {"TableUpAndOut", "en.lproj/InfoPlist.strings", "../../../private/var/root/secret/InfoPlist.strings", "plain"},
      {"InfoOut", "Info.plist", outside + "/Info.plist", std::nullopt},
      {"FolderInside", "en.lproj", "Base.lproj", "base"},
      {"TableInside", "en.lproj/InfoPlist.strings", "../Base.lproj/InfoPlist.strings", "base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = makeBundle(std::string("Linked") + c.name);
    writePlist(path + "/Base.lproj/InfoPlist.strings", table({{"Usage", "base"}}), plat::plist::Format::Xml);
    if (std::string(c.link) != "Info.plist")
      writePlist(path + "/Info.plist", table({{"Usage", "plain"}}), plat::plist::Format::Xml);
    fs::create_directories(fs::path(path + "/" + c.link).parent_path());
    fs::create_symlink(c.target, path + "/" + c.link);
    auto bundle = GXLocalization::Bundle::open(path);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(localization.copyStringFromBundle(bundle, "Usage"), c.usage);
    const plat::ValueRef info = bundle->infoValue("Usage");
    EXPECT_EQ(info ? std::optional<std::string>(info->str()) : std::nullopt, c.usage ? "plain" : c.usage);
  }
}

TEST(GXLocalization, BrokenTablesYieldNone) {
  setLanguages({"en"});
  GXLocalization& localization = *GXLocalization::instance();
  const std::string path = makeBundle("Broken");
  fs::create_directories(path + "/en.lproj");
  std::ofstream(path + "/en.lproj/InfoPlist.strings") << "<?xml garbage";
  std::ofstream(path + "/en.lproj/Array.strings") << "<plist><array/></plist>";
  auto bundle = GXLocalization::Bundle::open(path);
  {
    GXLogCapture log;
    EXPECT_EQ(localization.copyStringsDictionaryForBundle(bundle, "InfoPlist"), nullptr);
    EXPECT_THAT(log.text(), HasSubstr("could not deserialize data from URL for en, error, "));
  }
  {
    GXLogCapture log;
    EXPECT_EQ(localization.copyStringsDictionaryForBundle(bundle, "Array"), nullptr);
    EXPECT_EQ(localization.copyStringsDictionaryForBundle(bundle, "Nothing"), nullptr);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("could not deserialize data from URL for en"));
    EXPECT_THAT(text, HasSubstr("could not get resource URL for en"));
  }
  {
    // Only a localization nobody prefers.
    const std::string japanese = makeBundle("Japanese");
    writePlist(japanese + "/ja.lproj/InfoPlist.strings", table({{"Usage", "x"}}), plat::plist::Format::Xml);
    GXLogCapture log;
    EXPECT_EQ(localization.copyStringsDictionaryForBundle(GXLocalization::Bundle::open(japanese), "InfoPlist"), nullptr);
    EXPECT_THAT(log.text(), HasSubstr("no localizations for preferred languages"));
  }
  {
    GXLogCapture log;
    EXPECT_EQ(localization.copyStringsDictionaryForBundle(GXLocalization::Bundle::open(makeBundle("Empty")), "X"),
              nullptr);
    EXPECT_THAT(log.text(), HasSubstr("could not get localizations array from bundle"));
  }
}

TEST(GXLocalization, PreferredLocalizations) {
  struct Case {
    std::vector<std::string> available;
    std::vector<std::string> preferred;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"de", "en", "fr"}, {"fr", "en"}, {"fr", "en"}},
      {{"de", "en"}, {"it", "de-CH"}, {"de"}},
      {{"en", "en-GB"}, {"en-GB"}, {"en-GB", "en"}},  // exact before same base language
      {{"pt-BR", "pt"}, {"pt_br"}, {"pt-BR", "pt"}},
      {{"zh-Hans", "zh-Hant"}, {"zh-Hant-TW"}, {"zh-Hant", "zh-Hans"}},  // script before sibling script
      {{"ja"}, {"en"}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GXLocalization::preferredLocalizations(c.available, c.preferred), c.expected);
}

}  // namespace
