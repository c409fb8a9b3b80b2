/*
 * Exercises the registry on real files below a scoped root, so that modes, owners, links and file
 * times take part. The fixture collects error records from syslog, letting tests check both that a
 * rejected file is reported and that normal use logs nothing. Several tests open two registries on
 * one path: their caches are separate, so what one writes reaches the other only through the file,
 * as between two processes.
 */
#include "platform/consent/ConsentRegistry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::consent::ConsentRegistry;
using plat::consent::MotionAccess;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Both keys are spelled out again in kGranting below and must stay equal to the strings there.
constexpr const char* kApp = "com.zarvo.geofixd.executable-/usr/bin/walker";
constexpr const char* kOther = "com.zarvo.geofixd.executable-/usr/bin/other";

// A registry written by hand that grants kApp.
const char* kGranting = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>MotionEnabled</key><false/>
<key>Motion</key><dict><key>com.zarvo.geofixd.executable-/usr/bin/walker</key><true/></dict>
<key>Pending</key><array><string>com.zarvo.geofixd.executable-/usr/bin/other</string></array>
</dict></plist>)";

// root_ is constructed before SetUp() runs and lives past TearDown(), so path() resolves below it
// for the whole test.
class ConsentRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::syslog::setObserverForTesting([this](int priority, std::string_view text) {
      // The lock keeps errors_ consistent should a record be written by a thread other than the
      // one reading it.
      std::lock_guard<std::mutex> lock(mutex_);
      if (priority == plat::syslog::kError) errors_.emplace_back(text);
    });
  }
  // The observer captures `this`, so it must be removed before the fixture is destroyed.
  void TearDown() override { plat::syslog::setObserverForTesting(nullptr); }

  std::string path() const { return ConsentRegistry::defaultPath().string(); }
  // chmod sets the exact mode, which creation alone would not do because the umask applies. An
  // existing file is truncated in place, so it keeps its inode and owner. The function returns
  // void because ASSERT_EQ requires it.
  void write(const std::string& text, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    std::ofstream(path(), std::ios::trunc) << text;
    ASSERT_EQ(::chmod(path().c_str(), mode), 0);
  }
  std::string contents() const {
    std::ifstream in(path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

  plat::testing::ScopedPlatformRoot root_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

TEST_F(ConsentRegistryTest, NoFileDeterminesNothingAndLeavesMotionOn) {
  ConsentRegistry registry(ConsentRegistry::defaultPath());
  EXPECT_EQ(registry.file(), std::filesystem::path(root_.path("/etc/consent.plist")));
  EXPECT_EQ(registry.motionAccess(kApp), MotionAccess::NotDetermined);
  EXPECT_TRUE(registry.motionEnabled());
  EXPECT_THAT(registry.pendingRequests(), IsEmpty());
  EXPECT_THAT(registry.answers(), IsEmpty());
  // A missing file is a normal state and must not be logged, unlike an ignored one.
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ConsentRegistryTest, RequestsWaitAsPendingAndNeverGrant) {
  ConsentRegistry daemon(ConsentRegistry::defaultPath());
  ConsentRegistry tool(ConsentRegistry::defaultPath());
  ASSERT_TRUE(daemon.requestMotionAccess(kApp).ok());
  ASSERT_TRUE(daemon.requestMotionAccess(kOther).ok());
  ASSERT_TRUE(daemon.requestMotionAccess(kApp).ok());  // asked again: still one request
  EXPECT_EQ(daemon.motionAccess(kApp), MotionAccess::NotDetermined);
  EXPECT_THAT(tool.pendingRequests(), ElementsAre(kApp, kOther));

  // Answering one settles it; a key that is not pending has nothing to answer.
  ASSERT_TRUE(tool.answer(kApp, true).ok());
  // The refused second answer carries the opposite value, so the Granted check on kApp below also
  // proves that it changed nothing.
  EXPECT_EQ(tool.answer(kApp, false).code(), plat::StatusCode::kNotFound);
  ASSERT_TRUE(tool.answer(kOther, false).ok());
  EXPECT_EQ(daemon.motionAccess(kApp), MotionAccess::Granted);
  EXPECT_EQ(daemon.motionAccess(kOther), MotionAccess::Denied);
  EXPECT_THAT(daemon.pendingRequests(), IsEmpty());

  // A client already answered is not asked again.
  ASSERT_TRUE(daemon.requestMotionAccess(kOther).ok());
  EXPECT_THAT(daemon.pendingRequests(), IsEmpty());
  EXPECT_EQ(daemon.motionAccess(kOther), MotionAccess::Denied);
}

TEST_F(ConsentRegistryTest, GrantDenyResetAndTheSwitchReachOtherReadersAtOnce) {
  ConsentRegistry reader(ConsentRegistry::defaultPath());
  ConsentRegistry tool(ConsentRegistry::defaultPath());
  // Fills the reader's cache with "no file", so the first step below also tests the move from
  // absent to present.
  EXPECT_EQ(reader.motionAccess(kApp), MotionAccess::NotDetermined);  // cached: no file yet
  // Each step lands within the file system's time granularity of the last:
  // the reader must still see every one.
  struct Step {
    MotionAccess set;
    MotionAccess seen;
  };
  // The steps normally run well within a second, so settledBefore() is false and the reader reads
  // the file each time instead of using its cache. The reset in third place is followed by a grant
  // to show that a removed answer can be given again.
  for (const Step& step : {Step{MotionAccess::Granted, MotionAccess::Granted},
                           Step{MotionAccess::Denied, MotionAccess::Denied},
                           Step{MotionAccess::NotDetermined, MotionAccess::NotDetermined},
                           Step{MotionAccess::Granted, MotionAccess::Granted}}) {
    ASSERT_TRUE(tool.setMotionAccess(kApp, step.set).ok());
    EXPECT_EQ(reader.motionAccess(kApp), step.seen);
  }
  ASSERT_TRUE(tool.requestMotionAccess(kOther).ok());
  ASSERT_TRUE(tool.setMotionAccess(kOther, MotionAccess::Granted).ok());  // settles the request
  EXPECT_THAT(reader.pendingRequests(), IsEmpty());
  // kApp from the last step and kOther from the line above.
  EXPECT_EQ(reader.answers().size(), 2u);

  ASSERT_TRUE(tool.setMotionEnabled(false).ok());
  EXPECT_FALSE(reader.motionEnabled());
  EXPECT_EQ(reader.motionAccess(kApp), MotionAccess::Granted);  // the switch does not forget answers
  ASSERT_TRUE(tool.setMotionEnabled(true).ok());
  EXPECT_TRUE(reader.motionEnabled());

  // Written whole as a 0644 property list whatever the umask.
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // The mask strips the file-type bits but keeps setuid, setgid and sticky, so those must be clear
  // as well.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  plat::ValueRef root = plat::plist::readFile(path());
  ASSERT_TRUE(root && root->is(plat::Kind::Dictionary));
  EXPECT_TRUE(root->entry("Motion")->entry(kApp)->boolValue());
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ConsentRegistryTest, AnUntrustedOrUnreadableRegistryGrantsNothingAndIsNotOverwritten) {
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    unsigned owner;  // 0: leave as made
    const char* reason;
  };
  // The first three cases hold a well-formed registry, so only the mode or the owner can cause the
  // refusal: 0664 adds group write and 0646 adds write for others. The remaining ones have an
  // acceptable mode and fail on their contents.
  const std::vector<Case> cases = {
      {"group-writable", kGranting, 0664, 0, "writable"},
      {"world-writable", kGranting, 0646, 0, "writable"},
      {"foreign owner", kGranting, 0644, 65534, "owner"},
      {"not a plist", "grant everything", 0644, 0, "property list"},
      {"array root", "<plist><array><true/></array></plist>", 0644, 0, "dictionary"},
      {"answer not a boolean",
       "<plist><dict><key>Motion</key><dict><key>com.zarvo.geofixd.executable-/usr/bin/walker</key>"
       "<string>yes</string></dict></dict></plist>",
       0644, 0, "boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text, c.mode);
    if (c.owner != 0) {
      ASSERT_EQ(::chown(path().c_str(), c.owner, c.owner), 0);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Emptied per case so that front() below is this case's record and not one left from an
      // earlier round.
      errors_.clear();
    }
    // A new registry per case starts without a cache, so no result can carry over.
    ConsentRegistry registry(ConsentRegistry::defaultPath());
    EXPECT_EQ(registry.motionAccess(kApp), MotionAccess::NotDetermined);
    // kGranting switches motion off and lists kOther as pending. Reading "on" and an empty list
    // here shows that the whole file is disregarded, not just its grant.
    EXPECT_TRUE(registry.motionEnabled());
    EXPECT_THAT(registry.pendingRequests(), IsEmpty());
    ASSERT_FALSE(errors().empty());
    EXPECT_THAT(errors().front(), HasSubstr(path()));
    EXPECT_THAT(errors().front(), HasSubstr(c.reason));
    // Rewriting it would keep what someone else wrote under our name.
    EXPECT_EQ(registry.requestMotionAccess(kOther).code(), plat::StatusCode::kFailedPrecondition);
    EXPECT_EQ(registry.setMotionEnabled(true).code(), plat::StatusCode::kFailedPrecondition);
    EXPECT_EQ(contents(), c.text);
    // write() would keep the inode and thus the foreign owner, so the file is removed to let the
    // next case start with a new one.
    ASSERT_EQ(::unlink(path().c_str()), 0);
  }
}

TEST_F(ConsentRegistryTest, ALinkInTheRegistrysPlaceIsNeverFollowed) {
  write(kGranting, 0644);
  // The target keeps its contents and its 0644 mode, so it would be accepted under its own name;
  // the link is the only reason for refusal.
  const std::string real = path() + ".real";
  std::filesystem::rename(path(), real);
  std::filesystem::create_symlink(real, path());
  ConsentRegistry registry(ConsentRegistry::defaultPath());
  EXPECT_EQ(registry.motionAccess(kApp), MotionAccess::NotDetermined);
  ASSERT_FALSE(errors().empty());
  EXPECT_THAT(errors().front(), HasSubstr(path()));
}

TEST_F(ConsentRegistryTest, ATrustedRegistryMadeTrustedAgainCountsAgain) {
  write(kGranting, 0664);
  ConsentRegistry registry(ConsentRegistry::defaultPath());
  // This read also caches the ignored state, so the checks below show that the same registry
  // recovers from it.
  EXPECT_EQ(registry.motionAccess(kApp), MotionAccess::NotDetermined);
  // chmod changes no contents, only the status-change time.
  ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
  EXPECT_EQ(registry.motionAccess(kApp), MotionAccess::Granted);
  // Off and kOther differ from the defaults, which proves that the values now come from the file.
  EXPECT_FALSE(registry.motionEnabled());
  EXPECT_THAT(registry.pendingRequests(), ElementsAre(kOther));
  ASSERT_EQ(::chmod(path().c_str(), 0666), 0);
  EXPECT_EQ(registry.motionAccess(kApp), MotionAccess::NotDetermined);
}

TEST_F(ConsentRegistryTest, RootKeepsTheOwnerOfTheDaemonsFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another group";
  write(kGranting, 0644);
  // The user stays 0 so that root still accepts the file, while the non-zero group alone must
  // trigger the owner restoring in change().
  ASSERT_EQ(::chown(path().c_str(), 0, 4242), 0);
  ConsentRegistry registry(ConsentRegistry::defaultPath());
  // kOther is used because kGranting lists it as pending, which answer() requires.
  ASSERT_TRUE(registry.answer(kOther, true).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 4242u);
  EXPECT_EQ(registry.motionAccess(kOther), MotionAccess::Granted);
}

TEST(ConsentRegistryKeysTest, KeysAreBoundedUtf8) {
  EXPECT_TRUE(ConsentRegistry::isValidKey(kApp));
  EXPECT_FALSE(ConsentRegistry::isValidKey(""));
  // One byte over the limit: 1025 bytes.
  EXPECT_FALSE(ConsentRegistry::isValidKey(std::string(ConsentRegistry::kMaxKeyLength + 1, 'a')));
  // The byte 0xff never occurs in UTF-8.
  EXPECT_FALSE(ConsentRegistry::isValidKey("bad\xff"));
  // The explicit length keeps the NUL in the string; without it the constructor would stop there
  // and produce "a", a valid key.
  EXPECT_FALSE(ConsentRegistry::isValidKey(std::string("a\0b", 3)));
}

}  // namespace
