// GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+
// ("literal" + std::to_string(i) inlined down to char_traits' memcpy): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Daemon/Utilities/GXPreferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/ScopedPlatformRoot.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the layered preferences, and the GXSettings that add a push after each write, against
// property list files below a platform root made for each test. A typical test plants an override
// or domain file, loads it by building the object or calling synchronize(), then checks which
// layer answers and what reached the store. The platform store caches values for the whole
// process, so the cache is reset around each fixture test, and again inside a test that wants to
// look like another process. Many reads go through intOf, where -999 means that no number was
// delivered. The file attribute tests need root and are skipped without it.
constexpr const char* kDomain = "com.zarvo.geofixd.test";

class GXPreferencesTest : public ::testing::Test {
 protected:
  // The variable may be inherited from the shell, and all tests use the same domain name, so
  // without both resets a test could see the wrong user or values cached by the test before it.
  void SetUp() override {
    unsetenv("PLATFORM_MOBILE_USER");
    plat::prefs::resetCacheForTesting();
  }
  // GoogleTest calls this before the fixture's members are destroyed, so the cache is dropped
  // while the platform root still exists. It also undoes the setenv of the file attribute fixture.
  void TearDown() override {
    unsetenv("PLATFORM_MOBILE_USER");
    plat::prefs::resetCacheForTesting();
  }

  // The user is fixed to mobile here, so files planted at this path only matter to preferences
  // opened for mobile.
  std::string overridePath() const {
    return root_ + "/private/var/Managed Preferences/mobile/" + kDomain + ".plist";
  }
  // Goes through /var, while the override path goes through /private/var. In a fresh root these
  // are separate directories; the link test below joins them and relies on this path crossing the
  // link.
  std::string domainPath() const { return root_ + "/var/mobile/Library/Preferences/" + kDomain + ".plist"; }

  // Creates missing parent directories first. The ASSERT macros return from this helper only: a
  // failed write is recorded, but the calling test carries on with its next line.
  static void writePlist(const std::string& path, const ValueRef& dict,
                         plat::plist::Format format = plat::plist::Format::Xml) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*dict, format, bytes));
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
  }
  // The result of get is dropped, so -999 shows a key that was absent or of an unreadable kind. A
  // number beyond the range of int shows up as its saturated value instead.
  static int intOf(const GXNameValuePair& store, const char* key) {
    int out = -999;
    store.get(key, out, -1);
    return out;
  }

  // Must stay declared before root_: members are initialized in declaration order, and root_ asks
  // this object for its path.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

// K is given to one layer after another, so it reads 1, 2, then 3, and falls back to 2 and 1 as
// the upper layers lose it again.
TEST_F(GXPreferencesTest, OverrideFileBeatsDomainBeatsDefaults) {
  GXPreferences prefs(kDomain, false, "mobile");
  EXPECT_EQ(prefs.filePath(), domainPath());
  EXPECT_EQ(prefs.managedFilePath(), overridePath());

  prefs.defaults().set("K", 1);
  EXPECT_EQ(intOf(prefs, "K"), 1);
  prefs.set("K", 2);
  EXPECT_EQ(intOf(prefs, "K"), 2);
  ASSERT_TRUE(prefs.synchronize());

  writePlist(overridePath(), Value::dictionary({{"K", Value::int32(3)}}));
  EXPECT_EQ(intOf(prefs, "K"), 2);  // the layer changes only at synchronize
  ASSERT_TRUE(prefs.synchronize());
  EXPECT_EQ(intOf(prefs, "K"), 3);

  // A corrupt override file leaves the layer as it was.
  std::ofstream(overridePath(), std::ios::trunc) << "garbage";
  // The result is not asserted, because it reports the store's synchronization and says nothing
  // about the override file.
  prefs.synchronize();
  EXPECT_EQ(intOf(prefs, "K"), 3);

  // A missing file, unlike the corrupt one above, empties the layer, so the domain's 2 shows
  // through again.
  std::filesystem::remove(overridePath());
  ASSERT_TRUE(prefs.synchronize());
  EXPECT_EQ(intOf(prefs, "K"), 2);
  // Index -1 removes the whole key rather than one array element. With the domain's 2 gone, the
  // default 1 answers.
  prefs.remove("K", -1);
  EXPECT_EQ(intOf(prefs, "K"), 1);
  EXPECT_EQ(intOf(prefs.defaults(), "K"), 1);  // writes never reach the layers
}

TEST_F(GXPreferencesTest, AnOverrideFileThatCannotBeReadLeavesTheLayer) {
  writePlist(overridePath(), Value::dictionary({{"K", Value::int32(3)}}));
  GXPreferences prefs(kDomain, false, "mobile");
  // The domain holds a different number on purpose: if a failed reload emptied the layer, the
  // final read would give 2 instead of 3.
  prefs.set("K", 2);
  ASSERT_EQ(intOf(prefs, "K"), 3);

  // Out of descriptors from the lowest free one on. The errors are logged
  // once before, as the sanitizer's first check of a type needs a descriptor.
  GXLOG_ERROR("before the descriptors run out\n");
  prefs.synchronize();
  ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] { prefs.synchronize(); }));
  EXPECT_EQ(intOf(prefs, "K"), 3);
}

// A settings file is edited by hand: a value of another kind than the one read
// leaves the caller's default, and a number out of the type's range is
// reported (false) with its saturated reading written.
TEST_F(GXPreferencesTest, ValuesOfAnotherKindOrRangeFallBackInBothFiles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // ok is what get returns; value is what the caller's variable holds afterwards, which is its
  // starting value (-999 or -2.5) when the read left it alone. A double holds INT_MAX and INT_MIN
  // exactly, so one type serves both columns.
  struct Expected {
    bool ok;
    double value;
  };
  // One stored value with its reading as each type. Data {1, 2, 3} reads as its Base64 text AQID,
  // and the array {7} reads as the number 7. INT64_MAX has no exact double, so that read reports
  // false and delivers the rounded 2^63. A failed string read empties the caller's string, except
  // for the empty array, which leaves "default" in place. An empty asBool skips the bool read, as
  // for NaN.
  struct Case {
    const char* key;
    ValueRef stored;
    Expected asInt, asDouble;
    std::optional<Expected> asBool;  // 1 true, 0 false
    bool stringOk;
    const char* asString;
  } cases[] = {
      {"Text", Value::string("5"), {false, -999}, {false, -2.5}, Expected{false, 1}, true, "5"},
      {"Empty", Value::string(""), {false, -999}, {false, -2.5}, Expected{false, 1}, true, ""},
      {"Date", Value::date(100), {false, -999}, {false, -2.5}, Expected{false, 1}, false, ""},
      {"Data", Value::data(Value::Bytes{1, 2, 3}), {false, -999}, {false, -2.5}, Expected{false, 1}, true, "AQID"},
      {"Dict", Value::dictionary({{"a", Value::int32(1)}}), {false, -999}, {false, -2.5}, Expected{false, 1}, false, ""},
      {"Array", Value::array({Value::int32(7)}), {true, 7}, {true, 7}, Expected{true, 1}, false, ""},
      {"EmptyArray", Value::array(), {false, -999}, {false, -2.5}, Expected{false, 1}, false, "default"},
      {"NaN", Value::float64(nan), {false, 0}, {true, nan}, std::nullopt, false, ""},
      {"Huge", Value::float64(1e20), {false, INT_MAX}, {true, 1e20}, Expected{true, 1}, false, ""},
      {"Tiny", Value::float64(-1e300), {false, INT_MIN}, {true, -1e300}, Expected{true, 1}, false, ""},
      {"Wide", Value::int64(INT64_MAX), {false, INT_MAX}, {false, 9223372036854775807.0}, Expected{true, 1}, false, ""},
      {"Zero", Value::float64(-0.0), {true, 0}, {true, 0}, Expected{true, 0}, false, ""},
  };
  // The key prefixes keep the two sets apart, so each key is held by one layer only and its
  // reading can be blamed on that layer.
  auto domain = Value::dictionary();
  auto managed = Value::dictionary();
  for (const Case& c : cases) {
    domain->setEntry(std::string("Domain") + c.key, c.stored);
    managed->setEntry(std::string("Managed") + c.key, c.stored);
  }
  // Binary here and XML for the override file, so the same values, NaN and 1e20 included, must
  // survive both encodings.
  writePlist(domainPath(), domain, plat::plist::Format::Binary);
  writePlist(overridePath(), managed);
  // Built after both files are in place, because the constructor's synchronize is the only load in
  // this test.
  GXPreferences prefs(kDomain, true, "mobile");

  for (const char* layer : {"Domain", "Managed"}) {
    for (const Case& c : cases) {
      const std::string key = std::string(layer) + c.key;
      SCOPED_TRACE(key);
      int i = -999;
      EXPECT_EQ(prefs.get(key, i, -1), c.asInt.ok);
      EXPECT_EQ(i, static_cast<int>(c.asInt.value));
      double d = -2.5;
      EXPECT_EQ(prefs.get(key, d, -1), c.asDouble.ok);
      // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right result.
      if (std::isnan(c.asDouble.value))
        EXPECT_TRUE(std::isnan(d));
      else
        EXPECT_EQ(d, c.asDouble.value);
      if (c.asBool) {
        // Starts as true, so a row expecting {false, 1} checks that the refused read left the
        // variable untouched.
        bool b = true;
        EXPECT_EQ(prefs.get(key, b, -1), c.asBool->ok);
        EXPECT_EQ(b, c.asBool->value != 0);
      }
      std::string s = "default";
      EXPECT_EQ(prefs.get(key, s, -1), c.stringOk);
      EXPECT_EQ(s, c.asString);
    }
  }
  // Unsigned reads take the low bits, as the stores' readers rely on.
  uint32_t u = 0;
  // As a 32-bit pattern -1 is 2^32 - 1 = 4294967295, and the read returns true, unlike the
  // out-of-range int reads above.
  prefs.defaults().set("MinusOne", -1);
  EXPECT_TRUE(prefs.get("MinusOne", u, -1));
  EXPECT_EQ(u, 4294967295u);
}

TEST_F(GXPreferencesTest, CountsSeeOnlyThePlatformStore) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.defaults().set("OnlyDefault", true);
  writePlist(overridePath(), Value::dictionary({{"OnlyOverride", Value::int32(1)}}));
  prefs.synchronize();

  bool b = false;
  EXPECT_TRUE(prefs.get("OnlyDefault", b, -1));
  EXPECT_TRUE(b);
  EXPECT_EQ(intOf(prefs, "OnlyOverride"), 1);
  EXPECT_EQ(prefs.count("OnlyDefault"), 0);
  EXPECT_EQ(prefs.count("OnlyOverride"), 0);
  EXPECT_EQ(prefs.count("Absent"), 0);
  // isEmpty follows the count, not readability: the key was just read as true and is still
  // reported empty.
  EXPECT_TRUE(prefs.isEmpty("OnlyDefault"));
  EXPECT_EQ(prefs.count(), 0);
  EXPECT_TRUE(prefs.isEmpty());

  // Two inserts under one key build an array. The total then counts keys (List and One, so 2),
  // while the count of a key gives its elements: 2 for List, 1 for the single value One.
  prefs.insert("List", 1);
  prefs.insert("List", 2);
  prefs.set("One", std::string("x"));
  EXPECT_EQ(prefs.count(), 2);
  EXPECT_EQ(prefs.count("List"), 2);
  EXPECT_EQ(prefs.count("One"), 1);
}

TEST_F(GXPreferencesTest, ReadOnlyPreferencesWriteNothing) {
  {
    // The writer lives in its own block and synchronizes, so Kept is in the store before the
    // read-only object opens.
    GXPreferences writer(kDomain, false, "mobile");
    writer.set("Kept", 5);
    ASSERT_TRUE(writer.synchronize());
  }
  GXPreferences prefs(kDomain, true, "mobile");
  // Capturing starts after the constructor, so the text holds only what the three refused writes
  // and later calls log.
  GXLogCapture log;
  EXPECT_TRUE(prefs.set("K", 1));
  prefs.remove("Kept", -1);
  prefs.clear();
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Attempt to set key K for read-only preferences com.zarvo.geofixd.test/mobile!"));
  EXPECT_THAT(text, HasSubstr("read-only preferences"));
  EXPECT_EQ(intOf(prefs, "K"), -999);
  EXPECT_EQ(intOf(prefs, "Kept"), 5);
  // Synchronizing and then dropping the cache makes the key list come from what was really stored:
  // K left no pending write, and Kept outlived both remove and clear.
  prefs.synchronize();
  plat::prefs::resetCacheForTesting();
  EXPECT_EQ(plat::prefs::copyKeyList(kDomain, "mobile"), std::vector<std::string>{"Kept"});
}

// D is held by the defaults (1) and the domain (3), A by the domain alone. After clear, D falls
// back to 1 and A has nothing left to answer.
TEST_F(GXPreferencesTest, ClearLeavesTheLayers) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.defaults().set("D", 1);
  prefs.set("A", 2);
  prefs.set("D", 3);
  prefs.clear();
  EXPECT_EQ(prefs.count(), 0);
  EXPECT_EQ(intOf(prefs, "A"), -999);
  EXPECT_EQ(intOf(prefs, "D"), 1);
}

TEST_F(GXPreferencesTest, TheBaseDictionaryAndFileFormsAreNotUsed) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.set("A", 1);
  prefs.defaults().set("B", 2);
  // The old entry shows that getKeys empties the caller's vector, rather than merely adding
  // nothing to it.
  std::vector<std::string> keys{"stale"};
  EXPECT_TRUE(prefs.getKeys(keys));
  EXPECT_TRUE(keys.empty());
  std::string text;
  prefs.printToString(text);
  EXPECT_EQ(text, "<empty>\n");

  std::string file = root_ + "/out.plist";
  std::vector<uint8_t> data;
  GXLogCapture log;
  EXPECT_FALSE(prefs.saveToFile(file.c_str()));
  EXPECT_FALSE(prefs.saveToBinaryFile(file.c_str()));
  // This overload comes from the base class. The using-declaration in GXPreferences keeps it
  // visible beside the one-argument version, which would otherwise hide it.
  EXPECT_FALSE(prefs.saveToBinaryFile(file.c_str(), kGXNVPDataProtectionNone));
  EXPECT_FALSE(prefs.serialize(data));
  EXPECT_FALSE(prefs.serializeBinary(data));
  EXPECT_FALSE(prefs.deserialize(data));
  EXPECT_FALSE(prefs.loadFromFile(file.c_str()));
  GXPreferences other(kDomain, true, "mobile");
  // Both sides are GXPreferences, so overload resolution picks the unsupported merge; a plain
  // GXNameValuePair argument would reach the base version.
  prefs.merge(other, true);
  std::string out = log.text();
  EXPECT_THAT(out, HasSubstr("***not supported***"));
  EXPECT_THAT(out, HasSubstr("Could not serialize data for file " + file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(intOf(prefs, "A"), 1);  // loadFromFile did not clear
}

TEST_F(GXPreferencesTest, MergeOfAPlainStoreWritesTheDomain) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.set("A", 1);
  GXNameValuePair plain;
  plain.set("A", 2);
  plain.set("B", 3);
  // Without replace, the plain store's 2 joins the existing 1, turning A into an array of two. The
  // second merge, with replace, leaves the single value 2.
  prefs.merge(plain, false);
  GXZfArray a;
  ASSERT_TRUE(prefs.get(std::string("A"), a));
  EXPECT_EQ(a.ref->size(), 2u);
  prefs.merge(plain, true);
  EXPECT_EQ(intOf(prefs, "A"), 2);
  EXPECT_EQ(intOf(prefs, "B"), 3);
  EXPECT_EQ(prefs.count(), 2);
}

// Arrays come out of the store as copies or frozen layer snapshots: insert
// and element removal must write their result back.
TEST_F(GXPreferencesTest, InsertAndElementRemovalReachTheStore) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.insert("L", 1);
  prefs.insert("L", 2);
  prefs.insert("L", 3);
  EXPECT_EQ(prefs.count("L"), 3);
  // Index 1 takes the 2 out of {1, 2, 3}, leaving {1, 3}.
  prefs.remove("L", 1);
  ASSERT_TRUE(prefs.synchronize());
  // Reads the file itself, not the preferences, so a removal that changed only a copy in memory
  // would be noticed. This needs the synchronize just above to have written it out.
  ValueRef stored = plat::plist::readFile(domainPath())->entry("L");
  ASSERT_TRUE(stored && stored->is(Kind::Array));
  ASSERT_EQ(stored->size(), 2u);
  int64_t last = 0;
  stored->elements()[1]->numberAs(last);
  EXPECT_EQ(last, 3);

  prefs.defaults().insert("D", 1);
  prefs.defaults().insert("D", 2);
  // The winning value is the defaults' {1, 2}, so the domain receives {1, 2, 9}: it counts 3,
  // while the defaults keep 2.
  prefs.insert("D", 9);  // builds on the winning value, stored in the domain
  EXPECT_EQ(prefs.count("D"), 3);
  EXPECT_EQ(prefs.defaults().count("D"), 2);
}

TEST_F(GXPreferencesTest, PrintShowsTheLayersAroundTheWinningValues) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.defaults().set("Level", 1);
  {
    GXLogCapture log;
    prefs.print();
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("\t<empty>"));
    EXPECT_THAT(text, Not(HasSubstr("Level")));  // no defaults without domain keys
  }
  // Level now differs in every layer: 7 in the override, 2 in the domain, 1 in the defaults. A
  // printed number thus tells where it came from, and the domain's own line must show the winning
  // 7.
  writePlist(overridePath(), Value::dictionary({{"Level", Value::int32(7)}}));
  prefs.synchronize();
  prefs.set("Level", 2);
  prefs.set("Name", std::string("n"));
  GXLogCapture log;
  prefs.print();
  std::string text = log.text();
  // The search without a tab finds the first occurrence, expected in the override part. If only
  // the tabbed line existed, this position would be one past that of the tab, and the check that
  // override comes before winning would fail.
  size_t override = text.find("Level = 7.000000");
  size_t name = text.find("\tName = n");
  size_t winning = text.find("\tLevel = 7.000000");
  size_t defaults = text.find("Level = 1.000000");
  ASSERT_NE(override, std::string::npos) << text;
  ASSERT_NE(name, std::string::npos) << text;
  ASSERT_NE(winning, std::string::npos) << text;
  ASSERT_NE(defaults, std::string::npos) << text;
  EXPECT_LT(override, winning);
  EXPECT_LT(winning, defaults);
}

TEST_F(GXPreferencesTest, ACopyOwnsItsLayersAndSharesTheDomain) {
  GXPreferences prefs(kDomain, false, "mobile");
  prefs.defaults().set("D", 1);
  writePlist(overridePath(), Value::dictionary({{"O", Value::int32(2)}}));
  prefs.synchronize();

  GXPreferences copy(prefs);
  EXPECT_EQ(copy.domain(), prefs.domain());
  EXPECT_EQ(copy.user(), "mobile");
  EXPECT_EQ(copy.filePath(), prefs.filePath());
  EXPECT_EQ(copy.managedFilePath(), prefs.managedFilePath());
  EXPECT_EQ(copy.isReadOnly(), prefs.isReadOnly());
  EXPECT_EQ(copy.isRunningAsRoot(), prefs.isRunningAsRoot());
  EXPECT_EQ(intOf(copy, "D"), 1);
  EXPECT_EQ(intOf(copy, "O"), 2);

  // Changes each side after the copy was made: the copy keeps its old default 1, and the original
  // gains nothing from the copy.
  prefs.defaults().set("D", 10);
  copy.defaults().set("OnlyInCopy", 3);
  EXPECT_EQ(intOf(copy, "D"), 1);
  EXPECT_EQ(intOf(prefs, "OnlyInCopy"), -999);

  // No synchronize is needed for the original to see this, since both objects read the same domain
  // of the store.
  copy.set("Shared", 4);
  EXPECT_EQ(intOf(prefs, "Shared"), 4);
}

TEST_F(GXPreferencesTest, ReadersSeeWholeLayersWhileTheyAreReplaced) {
  GXPreferences prefs(kDomain, false, "mobile");
  // Every key carries the same number, so whichever snapshot a reader meets, an override answer
  // must be 7.
  ValueRef big = Value::dictionary();
  for (int i = 0; i < 50; ++i) big->setEntry("K" + std::to_string(i), Value::int32(7));
  writePlist(overridePath(), big);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        for (int i = 0; i < 50; ++i) {
          int v = -1;
          bool found = prefs.get(("K" + std::to_string(i)).c_str(), v, -1);
          // A key may be absent for a while, may come from the override (7) or from the defaults
          // (1). Anything else would mean that a reader saw a half-made value.
          if (found && v != 7 && v != 1) ++bad;
        }
      }
    });
  }
  // The only thread that touches the layer object itself; the readers go through prefs. The 200
  // rounds over 50 keys write each key four times.
  std::thread defaultsWriter([&] {
    for (int i = 0; i < 200; ++i) prefs.defaults().set(("K" + std::to_string(i % 50)).c_str(), 1);
  });
  // Even rounds put the file back and odd rounds remove it, so the layer keeps switching between
  // full and empty under the readers.
  for (int i = 0; i < 30; ++i) {
    if (i % 2)
      std::filesystem::remove(overridePath());
    else
      writePlist(overridePath(), big);
    prefs.synchronize();
  }
  defaultsWriter.join();
  // Must come before the readers are joined, as they loop until they see it. The threads hold
  // references to locals, so all of them have to be joined before the test returns.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

TEST_F(GXPreferencesTest, UnknownUsersKeepNoIdsAndNoPaths) {
  // Set up before the object, because the failed user lookup is logged by the constructor.
  GXLogCapture log;
  GXPreferences prefs(kDomain, false, "no-such-user-here");
  EXPECT_THAT(log.text(), HasSubstr("could not read user no-such-user-here uid/gid"));
  EXPECT_EQ(prefs.filePath(), "");
  // The true result does not mean that the value was kept: the read that follows finds nothing.
  EXPECT_TRUE(prefs.set("K", 1));
  EXPECT_EQ(intOf(prefs, "K"), -999);
}

TEST_F(GXPreferencesTest, AnEmptyUserIsTheProcessUser) {
  GXPreferences prefs(kDomain, false, "");
  EXPECT_EQ(prefs.user(), plat::paths::currentUserName());
}

TEST(GXPreferencesDeathTest, HasKeyIsABrokenInvariant) {
  // This test has no fixture, so it brings its own platform root.
  plat::testing::ScopedPlatformRoot root;
  GXPreferences prefs(kDomain, false, "mobile");
  // EXPECT_DEATH matches its pattern against the standard error of the dying child process, so the
  // assert text has to be sent there.
  GXLogEnableStandardError(nullptr);
  EXPECT_DEATH(prefs.hasKey("K"), "Assert Failed, Daemon/Utilities/GXPreferences");
}

// --- GXSettings ---

TEST_F(GXPreferencesTest, GXSettingsPushEveryWrite) {
  GXSettings settings(kDomain, false);
  EXPECT_EQ(settings.user(), "mobile");
  settings.set("K", 11);
  // The test calls no synchronize after the set. This object may still be answered from the
  // process's cache; the one built after the reset cannot be.
  GXSettings fresh(kDomain, false);
  EXPECT_EQ(intOf(fresh, "K"), 11);
  plat::prefs::resetCacheForTesting();  // another process
  EXPECT_EQ(intOf(GXSettings(kDomain, true), "K"), 11);

  settings.remove("K", -1);
  plat::prefs::resetCacheForTesting();
  EXPECT_EQ(intOf(GXSettings(kDomain, true), "K"), -999);

  // Each write also reloads the override layer.
  writePlist(overridePath(), Value::dictionary({{"O", Value::int32(5)}}));
  // Writes an unrelated key, so the only way O can appear is through the reload that comes with
  // the write.
  settings.set("Other", 1);
  EXPECT_EQ(intOf(settings, "O"), 5);
  settings.initialize();

  GXSettings copy(settings);
  EXPECT_EQ(intOf(copy, "O"), 5);
  EXPECT_EQ(copy.domain(), kDomain);
}

// --- File attributes (need root to own files for another user) ---

class GXPreferencesFileAttributesTest : public GXPreferencesTest {
 protected:
  // The base SetUp clears PLATFORM_MOBILE_USER, so it has to run before the setenv. GTEST_SKIP
  // returns from here and the test body is not run. With the variable set, files of the user
  // mobile are expected to carry the ids of nobody.
  void SetUp() override {
    GXPreferencesTest::SetUp();
    if (getuid() != 0 || getgid() != 0) GTEST_SKIP() << "needs root";
    auto nobody = plat::paths::lookupUser("nobody");
    if (!nobody) GTEST_SKIP() << "needs the user nobody";
    nobody_ = *nobody;
    setenv("PLATFORM_MOBILE_USER", "nobody", 1);
  }
  // Looked up at run time, since the numbers for nobody differ between systems.
  plat::paths::UserIds nobody_{};
};

TEST_F(GXPreferencesFileAttributesTest, SettingsPutOwnerAndModeRight) {
  auto expectRight = [&] {
    struct stat st {};
    ASSERT_EQ(stat(domainPath().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits, so a stray special bit would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, nobody_.uid);
    EXPECT_EQ(st.st_gid, nobody_.gid);
  };
  // Spoils mode and owner together, so a repair of only one of them does not pass expectRight.
  auto spoil = [&] {
    ASSERT_EQ(chmod(domainPath().c_str(), 0666), 0);
    ASSERT_EQ(chown(domainPath().c_str(), 0, 0), 0);
  };
  writePlist(domainPath(), Value::dictionary({{"K", Value::int32(1)}}));
  spoil();
  GXSettings settings(kDomain, false);  // its synchronize as root puts them right
  EXPECT_TRUE(settings.isRunningAsRoot());
  expectRight();

  spoil();
  {
    GXLogCapture log;
    settings.setFileAttributes(true);
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(domainPath() + " attributes incorrect (uid 0 vs " + std::to_string(nobody_.uid)));
    // The modes are logged in hexadecimal: 0x1b6 is octal 0666, 0x1a4 is octal 0644.
    EXPECT_THAT(text, HasSubstr("mode 0x1b6 vs 0x1a4"));
  }
  expectRight();
  {
    GXLogCapture log;
    // The second check finds nothing wrong and so must log no mismatch.
    settings.setFileAttributes(true);
    EXPECT_THAT(log.text(), Not(HasSubstr("attributes incorrect")));
  }
  spoil();
  settings.set("K", 2);  // every write synchronizes
  expectRight();
}

TEST_F(GXPreferencesFileAttributesTest, MissingFilesAndReadOnlyPreferencesAreLeftAlone) {
  {
    GXLogCapture log;
    GXSettings settings(kDomain, false);
    std::string text = log.text();
    // errno 2 is ENOENT: no domain file exists yet. The missing lchmod text shows that the work
    // stops at the failed check instead of going on to change the mode.
    EXPECT_THAT(text, HasSubstr("could not check " + domainPath() + " (errno 2)"));
    EXPECT_THAT(text, Not(HasSubstr("lchmod")));
  }
  writePlist(domainPath(), Value::dictionary({{"K", Value::int32(1)}}));
  // writePlist leaves 0644, the very mode a repair would set, so the file needs another mode for
  // an unwanted change to show.
  ASSERT_EQ(chmod(domainPath().c_str(), 0666), 0);
  GXSettings readOnly(kDomain, true);
  struct stat st {};
  ASSERT_EQ(stat(domainPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(GXPreferencesFileAttributesTest, OnlyVarMayBeALinkAboveTheFile) {
  // The platform links /var; that is allowed.
  std::filesystem::create_directories(root_ + "/private/var/mobile/Library/Preferences");
  // Has to precede writePlist, which would otherwise create /var as a real directory.
  std::filesystem::create_directory_symlink(root_ + "/private/var", root_ + "/var");
  writePlist(domainPath(), Value::dictionary({{"K", Value::int32(1)}}));
  GXSettings settings(kDomain, false);
  struct stat st {};
  ASSERT_EQ(stat(domainPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody_.uid);

  // Any other link is the user's own: nothing is changed through it, and the
  // daemon goes on.
  std::filesystem::rename(root_ + "/private/var/mobile/Library", root_ + "/elsewhere");
  std::filesystem::create_directory_symlink(root_ + "/elsewhere", root_ + "/private/var/mobile/Library");
  // chown and chmod follow links, so these reach the moved file and give it attributes that a
  // repair would visibly change.
  ASSERT_EQ(chown(domainPath().c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(domainPath().c_str(), 0666), 0);
  GXLogCapture log;
  settings.setFileAttributes(false);
  EXPECT_THAT(log.text(), HasSubstr("lies below the link " + root_ + "/var/mobile/Library,"));
  ASSERT_EQ(stat(domainPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}

TEST_F(GXPreferencesFileAttributesTest, AFileWithASecondNameIsLeftAlone) {
  const std::string other = root_ + "/private/etc/master.passwd";
  writePlist(other, Value::dictionary({{"K", Value::int32(1)}}));
  ASSERT_EQ(chmod(other.c_str(), 0600), 0);
  std::filesystem::create_directories(std::filesystem::path(domainPath()).parent_path());
  // Both paths now name one inode, and owner and mode belong to the inode. Repairing the
  // preferences file would therefore change the other file too.
  std::filesystem::create_hard_link(other, domainPath());
  GXLogCapture log;
  GXSettings settings(kDomain, false);
  EXPECT_THAT(log.text(), HasSubstr(domainPath() + " has 2 names"));
  struct stat st {};
  // Checked through the other name: owner 0 and mode 0600 must still stand after the constructor's
  // synchronize.
  ASSERT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
