// GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+
// ("literal" + std::to_string(i) inlined down to char_traits' memcpy): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "platform/prefs/Preferences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/TempPattern.h"

namespace {

using plat::Kind;
using plat::Value;
using plat::ValueRef;
namespace prefs = plat::prefs;

constexpr const char* kDomain = "com.zarvo.test";

// gtest builds a new fixture object for each test, so each has a platform root of its own. The
// store's cache outlives the object, which is why it is emptied before and after a test: changes
// one test left pending would otherwise be there for the next.
class PrefsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the caller's environment must not decide anything here, since the
    // tests expect fixed paths for the user mobile.
    unsetenv("PLATFORM_MOBILE_USER");
    prefs::resetCacheForTesting();
  }
  // Runs before the members are destroyed, so the cache is emptied while the root still exists.
  void TearDown() override {
    prefs::resetCacheForTesting();
  }

  std::string path() const { return prefs::filePath(kDomain, "mobile"); }

  // What is on disk, read past the cache.
  ValueRef onDisk() const { return onDiskFor("mobile"); }
  // Null when there is no file or it does not decode. Tests that use the result without a check do
  // so after a synchronize that succeeded.
  ValueRef onDiskFor(const char* user) const { return plat::plist::readFile(prefs::filePath(kDomain, user)); }

  // A write by some other process.
  void writeFileDirectly(const ValueRef& dict) {
    // Tests also call this before any synchronize has made the user's folders.
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    std::vector<uint8_t> bytes;
    // An ASSERT returns from this helper only, which is why it must be void; the calling test runs
    // on after the failure.
    ASSERT_TRUE(plat::plist::encode(*dict, plat::plist::Format::Binary, bytes));
    // Goes round the store, whose cache keeps the old content until it reads the file again.
    ASSERT_TRUE(plat::files::writeAtomically(path(), bytes.data(), bytes.size(), 0644).ok());
  }

  plat::testing::ScopedPlatformRoot platformRoot_;
  // Must stay below platformRoot_: members are initialized in the order of their declaration, and
  // this one reads the other.
  const std::string root_ = platformRoot_.root();
};

// A null value gives -999, a number no test expects, so a missing key fails the comparison instead
// of crashing the run.
int64_t intOf(const ValueRef& v) {
  int64_t out = -999;
  if (v) v->numberAs(out);
  return out;
}

TEST_F(PrefsStoreTest, FileLivesInTheUsersHome) {
  EXPECT_EQ(path(), root_ + "/var/mobile/Library/Preferences/com.zarvo.test.plist");
  EXPECT_EQ(prefs::filePath(kDomain, "root"), root_ + "/var/root/Library/Preferences/com.zarvo.test.plist");
}

// Follows one value through its stages: pending in memory, written to the file, read back with an
// empty cache, and removed again.
TEST_F(PrefsStoreTest, SynchronizeWritesABinaryFileWithMode0644) {
  EXPECT_EQ(prefs::copyValue(kDomain, "Level", "mobile"), nullptr);
  ASSERT_TRUE(prefs::setValue(kDomain, "Level", Value::int32(3), "mobile"));
  ASSERT_TRUE(prefs::setValue(kDomain, "Name", Value::string("geofixd"), "mobile"));
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Level", "mobile")), 3);  // visible before any write
  EXPECT_FALSE(std::filesystem::exists(path()));

  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  struct stat st {};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so a
  // stray special bit fails too.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::vector<uint8_t> bytes;
  auto read = plat::files::readAll(path());
  ASSERT_TRUE(read.ok()) << read.status().toString();
  bytes = *read;
  // The binary plist format opens with these eight bytes; an XML file would start differently.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
  // Nobody else may hold the writers' lock.
  ASSERT_EQ(stat((path() + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(chmod((path() + ".lock").c_str(), 0644), 0);  // made before locks were private
  // The value has to change from 3 to 4, or the synchronize would have nothing to write and the
  // lock's mode would not be put right.
  ASSERT_TRUE(prefs::setValue(kDomain, "Level", Value::int32(4), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  ASSERT_EQ(stat((path() + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_TRUE(prefs::setValue(kDomain, "Level", Value::int32(3), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));

  prefs::resetCacheForTesting();  // a new process
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Level", "mobile")), 3);
  // Vectors compare by position, so the order of the keys is checked along with their names.
  EXPECT_EQ(prefs::copyKeyList(kDomain, "mobile"), (std::vector<std::string>{"Level", "Name"}));

  // A null pointer as the value means removal. The key vanishes from reads at once and from the
  // file at the next synchronize.
  ASSERT_TRUE(prefs::setValue(kDomain, "Level", nullptr, "mobile"));
  EXPECT_EQ(prefs::copyValue(kDomain, "Level", "mobile"), nullptr);
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  EXPECT_EQ(onDisk()->entry("Level"), nullptr);
  // The removal must take out one key, not replace the file with what this process had changed.
  EXPECT_NE(onDisk()->entry("Name"), nullptr);
}

// Plays two processes in one by changing the file behind the cache. Synchronize starts from what
// is on disk and lays the pending changes over it: Theirs comes in as 7, Mine is 5 on disk but 9
// pending and ends as 9.
TEST_F(PrefsStoreTest, OtherProcessesChangesArriveAtSynchronize) {
  ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(1), "mobile"));
  ASSERT_TRUE(prefs::setValue(kDomain, "Gone", Value::int32(2), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));

  // Elsewhere: "Theirs" added, "Mine" changed.
  ValueRef dict = onDisk();
  dict->setEntry("Theirs", Value::int32(7));
  dict->setEntry("Mine", Value::int32(5));
  writeFileDirectly(dict);
  EXPECT_EQ(prefs::copyValue(kDomain, "Theirs", "mobile"), nullptr);  // cached until synchronize

  // Local pending changes win over what is on disk, removals too.
  ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(9), "mobile"));
  // The file still holds Gone as 2, so the removal has to be remembered as a change. If the key
  // were merely absent from the cache, the merge would bring it back.
  ASSERT_TRUE(prefs::setValue(kDomain, "Gone", nullptr, "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Theirs", "mobile")), 7);
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Mine", "mobile")), 9);
  ValueRef after = onDisk();
  EXPECT_EQ(intOf(after->entry("Theirs")), 7);
  EXPECT_EQ(intOf(after->entry("Mine")), 9);
  EXPECT_EQ(after->entry("Gone"), nullptr);

  // Without local changes, synchronize only reads.
  dict = onDisk();
  dict->setEntry("Theirs", Value::int32(8));
  writeFileDirectly(dict);
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  // The cache held 7 from the previous synchronize, so 8 can only come from reading the file
  // again.
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Theirs", "mobile")), 8);
}

// Both calls below succeed but leave the content equal to the file, and the inode number tells
// whether the file was replaced.
TEST_F(PrefsStoreTest, UnchangedContentIsNotRewritten) {
  ASSERT_TRUE(prefs::setValue(kDomain, "A", Value::int32(1), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  struct stat before {};
  ASSERT_EQ(stat(path().c_str(), &before), 0);
  // The stored number was given as 32 bits wide, this one as 64. Only the number counts, so this
  // is no change.
  ASSERT_TRUE(prefs::setValue(kDomain, "A", Value::int64(1), "mobile"));  // same number
  ASSERT_TRUE(prefs::setValue(kDomain, "Absent", nullptr, "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  struct stat after {};
  ASSERT_EQ(stat(path().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a write would have renamed a new file in
}

// Files that can be read but hold no settings count as an empty domain and may be replaced. Bytes
// that do not decode are treated differently, as the next test shows.
TEST_F(PrefsStoreTest, EmptyFilesAndOtherRootsReadAsEmpty) {
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << std::string();
  prefs::resetCacheForTesting();
  EXPECT_TRUE(prefs::copyKeyList(kDomain, "mobile").empty());
  EXPECT_TRUE(prefs::synchronize(kDomain, "mobile"));
  // An array root is not a domain either, and the error log says so.
  std::vector<std::string> errors;
  // The observer holds a reference to the local vector, so it has to be taken off before the test
  // returns.
  plat::syslog::setObserverForTesting([&](int priority, std::string_view text) {
    if (priority == plat::syslog::kError) errors.emplace_back(text);
  });
  writeFileDirectly(Value::array({Value::int32(1)}));
  prefs::resetCacheForTesting();
  EXPECT_TRUE(prefs::copyKeyList(kDomain, "mobile").empty());
  plat::syslog::setObserverForTesting(nullptr);
  // One read of the file gives one log entry; the list of keys is asked for once while the
  // observer is on.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(path() + " holds no dictionary"), std::string::npos) << errors[0];
  // Writing replaces the unusable file.
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::boolean(true), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  ASSERT_TRUE(onDisk()->is(Kind::Dictionary));
  EXPECT_TRUE(onDisk()->entry("K")->boolValue());
}

// Bytes that do not decode (a file cut short, half written by an editor) may
// still hold every setting: the view keeps what it had, and nothing is
// written over them, whether the cache knew the file or meets it first.
TEST_F(PrefsStoreTest, FilesThatDoNotDecodeAreNeverWrittenOver) {
  std::vector<std::string> errors;
  plat::syslog::setObserverForTesting([&](int priority, std::string_view text) {
    if (priority == plat::syslog::kError) errors.emplace_back(text);
  });
  const ValueRef kept = Value::dictionary({{"Keep", Value::string("kept")}, {"Level", Value::int32(3)}});
  std::vector<uint8_t> binary, xml;
  ASSERT_TRUE(plat::plist::encode(*kept, plat::plist::Format::Binary, binary));
  ASSERT_TRUE(plat::plist::encode(*kept, plat::plist::Format::Xml, xml));
  // Ten bytes off the end break the binary format's 32-byte trailer, without which its objects
  // cannot be located. The last case gives its length explicitly: 8 bytes of header and 3 of 0xff.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"binary cut by 10 bytes", std::string(binary.begin(), binary.end() - 10)},
      {"XML cut in half", std::string(xml.begin(), xml.begin() + static_cast<long>(xml.size() / 2))},
      {"not a plist at all", "not a plist at all"},
      {"bad binary", std::string("bplist00\xff\xff\xff", 11)},
  };
  for (const auto& c : cases) {
    // With true the store has read the good file before it is damaged, and must go on answering
    // from that. With false the damaged file is the first thing it meets, so there is no earlier
    // content to expect.
    for (const bool cached : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (cached ? ", cached" : ", first read"));
      prefs::resetCacheForTesting();
      // Also replaces the damaged file of the previous round, so each round starts from a good
      // one.
      writeFileDirectly(kept);
      if (cached) {
        // This read is what fills the cache; without it both rounds would be the same.
        ASSERT_EQ(intOf(prefs::copyValue(kDomain, "Level", "mobile")), 3);
      }
      std::ofstream(path(), std::ios::binary | std::ios::trunc) << c.bytes;
      // Errors of earlier rounds go, so the first entry checked below belongs to this one.
      errors.clear();
      // Nothing is pending yet: an unreadable file alone is enough for synchronize to report
      // failure.
      EXPECT_FALSE(prefs::synchronize(kDomain, "mobile"));
      if (cached) {
        EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Level", "mobile")), 3);
      }
      ASSERT_TRUE(prefs::setValue(kDomain, "LastSystemVersion", Value::string("1"), "mobile"));
      // Now there is something to write, and the refusal must hold all the same.
      EXPECT_FALSE(prefs::synchronize(kDomain, "mobile"));
      auto bytes = plat::files::readAll(path());
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.bytes) << "the file was written over";
      // The refused write keeps the change pending, so this process still sees its own value.
      EXPECT_NE(prefs::copyValue(kDomain, "LastSystemVersion", "mobile"), nullptr);
      ASSERT_FALSE(errors.empty());
      EXPECT_NE(errors.front().find(path()), std::string::npos) << errors.front();
    }
  }
  // The observer refers to a vector that ends with this test.
  plat::syslog::setObserverForTesting(nullptr);
}

// A value beyond what the decoder reads back would leave a file that reads as
// empty, and the next write would drop every other key.
TEST_F(PrefsStoreTest, ValuesBeyondTheDecodersBoundsNeitherEnterNorGetWrittenOver) {
  // The empty array is level 1 and the loop, running from 1 to 255, wraps it 255 times more, which
  // makes 256.
  ValueRef deep = Value::array();
  for (int i = 1; i < 256; ++i) deep = Value::array({deep});  // 256 levels, 257 under the root
  // The next test gets two lists of 100000 numbers written and is refused with three, so one list
  // of 300000 is too large by itself.
  Value::List many;
  for (int i = 0; i < 300000; ++i) many.push_back(Value::int32(i));
  const struct {
    const char* name;
    ValueRef value;
  } cases[] = {{"nested too deeply", deep}, {"too many values", Value::array(std::move(many))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs::resetCacheForTesting();
    writeFileDirectly(Value::dictionary({{"Keep", Value::string("kept")}}));
    // Refused when it is set, so it does not become pending. The write of Other below would
    // otherwise fail with it.
    EXPECT_FALSE(prefs::setValue(kDomain, "Peer", c.value, "mobile"));
    ASSERT_TRUE(prefs::setValue(kDomain, "Other", Value::int32(1), "mobile"));
    ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
    // Checked before the result is used: a file that no longer decodes gives null here.
    ASSERT_NE(onDisk(), nullptr) << "the file no longer reads";
    EXPECT_EQ(onDisk()->entry("Peer"), nullptr);
    EXPECT_NE(onDisk()->entry("Keep"), nullptr);

    // Such a file written by someone else is unreadable, not empty.
    writeFileDirectly(Value::dictionary({{"Keep", Value::string("kept")}, {"Peer", c.value}}));
    // The encoder accepted this value and the decoder refuses the result, so a successful encode
    // does not prove that a file will read back.
    ASSERT_EQ(plat::plist::readFile(path()), nullptr);
    prefs::resetCacheForTesting();
    // The value differs from the 1 written earlier, and the cache was just reset, so the store
    // meets the unreadable file with a change in hand.
    ASSERT_TRUE(prefs::setValue(kDomain, "Other", Value::int32(2), "mobile"));
    EXPECT_FALSE(prefs::synchronize(kDomain, "mobile"));
    auto bytes = plat::files::readAll(path());
    ASSERT_TRUE(bytes.ok());
    // The file cannot be decoded for a comparison. Encoding the same dictionary again gives the
    // same bytes, so the files are compared byte by byte.
    std::vector<uint8_t> expected;
    ASSERT_TRUE(plat::plist::encode(*Value::dictionary({{"Keep", Value::string("kept")}, {"Peer", c.value}}),
                                    plat::plist::Format::Binary, expected));
    EXPECT_EQ(*bytes, expected) << "the file was written over";
  }
}

// Each value within the bounds, together beyond them: written, the file would
// no longer read, and the domain would read as nothing from then on.
TEST_F(PrefsStoreTest, ADomainBeyondTheDecodersBoundsIsNotWritten) {
  writeFileDirectly(Value::dictionary({{"Keep", Value::string("kept")}}));
  Value::List many;
  for (int i = 0; i < 100000; ++i) many.push_back(Value::int32(i));
  const ValueRef list = Value::array(std::move(many));
  // One list of 100000 numbers is accepted each time. The sum of 300000 shows only when the whole
  // domain is put together, so it is synchronize that refuses.
  for (const char* key : {"A", "B", "C"}) ASSERT_TRUE(prefs::setValue(kDomain, key, list, "mobile"));
  EXPECT_FALSE(prefs::synchronize(kDomain, "mobile"));
  ValueRef after = onDisk();
  ASSERT_NE(after, nullptr) << "the file no longer reads";
  EXPECT_TRUE(after->equals(*Value::dictionary({{"Keep", Value::string("kept")}})));
  // A refused write drops nothing: the last list set is still there for this process.
  EXPECT_NE(prefs::copyValue(kDomain, "C", "mobile"), nullptr);

  // Back within the bounds, the pending changes go out.
  ASSERT_TRUE(prefs::setValue(kDomain, "C", nullptr, "mobile"));
  // Without C there are 200000 numbers left. A and B were not set again, so they go out from what
  // stayed pending.
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  after = onDisk();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->entry("Keep"), nullptr);
  ASSERT_NE(after->entry("B"), nullptr);
  EXPECT_TRUE(after->entry("B")->equals(*list));
  EXPECT_EQ(after->entry("C"), nullptr);
}

TEST_F(PrefsStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  ValueRef kept = Value::dictionary();
  kept->setEntry("A", Value::int32(1));
  kept->setEntry("B", Value::int32(2));
  writeFileDirectly(kept);
  // The file is its owner's alone (or nobody's), in a folder anyone may write.
  const bool root = geteuid() == 0;
  std::optional<plat::paths::UserIds> nobody = plat::paths::lookupUser("nobody");
  if (root && !nobody) GTEST_SKIP() << "needs the user nobody";
  // Root reads a file whatever its mode, so under root the child becomes another user, for whom
  // 0600 is enough. Run by an ordinary user, the test has to shut out the owner itself, hence mode
  // 0.
  ASSERT_EQ(chmod(path().c_str(), root ? 0600 : 0), 0);
  // Replacing a file takes write permission on its folder, not on the file. The child could
  // therefore rename a new file in, and only the store's own refusal keeps the old one.
  ASSERT_EQ(chmod(path().substr(0, path().find_last_of('/')).c_str(), 0777), 0);
  // Root's rights cannot be taken back once given up, so a child gives them up and the test itself
  // keeps them for the checks afterwards.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group.
    if (root && (setgid(nobody->gid) != 0 || setuid(nobody->uid) != 0)) _exit(2);
    // Each failed check sets a bit of its own, and the sum fits in an exit status. A status of 24
    // means that both synchronizes claimed success (8 + 16); 2 means that the change of user
    // failed.
    int wrong = 0;
    if (!prefs::setValue(kDomain, "C", Value::int32(3), "mobile")) wrong |= 4;
    // Written over, the file would lose A and B; the change stays pending.
    if (prefs::synchronize(kDomain, "mobile")) wrong |= 8;
    // A second try, because the first refusal must neither drop the change nor let the next write
    // through.
    if (prefs::synchronize(kDomain, "mobile")) wrong |= 16;
    if (!prefs::copyValue(kDomain, "C", "mobile")) wrong |= 32;
    // Leaves without returning through gtest, so the child does not tear down the fixture whose
    // root the parent still uses.
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // When not run by root, the test could not read its own file with mode 0.
  ASSERT_EQ(chmod(path().c_str(), 0644), 0);
  ValueRef after = onDisk();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->equals(*kept));
}

TEST_F(PrefsStoreTest, AWriteRemovesWhatAKilledWriterLeft) {
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(1), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  const std::string folder = path().substr(0, path().find_last_of('/') + 1);
  // Stands for the temporary file of a writer that died before renaming it into place: hidden, and
  // named after the domain's file.
  std::ofstream(folder + ".com.zarvo.test.plist.tmp-Zz09aa") << "half";
  // The value must change, since the removal of leftovers comes with a write and equal content is
  // not written.
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(2), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  EXPECT_FALSE(std::filesystem::exists(folder + ".com.zarvo.test.plist.tmp-Zz09aa"));
  EXPECT_EQ(intOf(onDisk()->entry("K")), 2);
}

TEST_F(PrefsStoreTest, AWritersLockThatIsNoFileFailsTheWriteAtOnce) {
  // A FIFO in the lock's place, which an open for reading waits on.
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  const std::string lock = path() + ".lock";
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(1), "mobile"));
  // On a thread of its own, so that a synchronize stuck in open can be noticed after a time limit
  // instead of hanging the whole run.
  auto written = std::async(std::launch::async, [] { return prefs::synchronize(kDomain, "mobile"); });
  if (written.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The future's destructor waits for the thread, so FAIL could not return while the open still
    // waits. O_NONBLOCK makes this open fail at once if nobody is reading, rather than wait in
    // turn.
    close(open(lock.c_str(), O_WRONLY | O_NONBLOCK));  // lets the waiting open go on
    FAIL() << "synchronize waited on the FIFO";
  }
  EXPECT_FALSE(written.get());
  EXPECT_FALSE(onDisk());
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "K", "mobile")), 1);  // still pending
}

TEST_F(PrefsStoreTest, FailedWritesKeepThePendingChanges) {
  // A plain file where the Library folder should be.
  std::filesystem::create_directories(root_ + "/var/mobile");
  // With a file of this name in the way, the Preferences folder below it cannot be made.
  std::ofstream(root_ + "/var/mobile/Library") << "in the way";
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(4), "mobile"));
  EXPECT_FALSE(prefs::synchronize(kDomain, "mobile"));
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "K", "mobile")), 4);

  std::filesystem::remove(root_ + "/var/mobile/Library");
  // No setValue comes between the two synchronizes, so the 4 that reaches the file is the change
  // kept from the failed one.
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  EXPECT_EQ(intOf(onDisk()->entry("K")), 4);
}

TEST_F(PrefsStoreTest, ValuesGoInAndComeOutAsCopies) {
  ValueRef list = Value::array({Value::int32(1)});
  ASSERT_TRUE(prefs::setValue(kDomain, "L", list, "mobile"));
  // Changes the caller's list after it was handed over. The stored one must stay at one element.
  list->append(Value::int32(2));
  ValueRef read = prefs::copyValue(kDomain, "L", "mobile");
  ASSERT_EQ(read->size(), 1u);
  // The same in the other direction: a change to what was read must not reach the store.
  read->append(Value::int32(3));
  EXPECT_EQ(prefs::copyValue(kDomain, "L", "mobile")->size(), 1u);
}

// Each of these names is empty, a dot name or contains a slash, and would not name a plain file in
// the user's folder. Every function refuses it in its own way: an empty path, false, null or an
// empty list.
TEST_F(PrefsStoreTest, UnusableDomainsAndUsersAreRefused) {
  for (const char* domain : {"", ".", "..", "../../etc/passwd", "a/b"}) {
    EXPECT_EQ(prefs::filePath(domain, "mobile"), "") << domain;
    EXPECT_FALSE(prefs::setValue(domain, "K", Value::int32(1), "mobile")) << domain;
    EXPECT_FALSE(prefs::synchronize(domain, "mobile")) << domain;
    EXPECT_EQ(prefs::copyValue(domain, "K", "mobile"), nullptr);
    EXPECT_TRUE(prefs::copyKeyList(domain, "mobile").empty());
  }
  EXPECT_EQ(prefs::filePath(kDomain, "no-such-user-here"), "");
  EXPECT_FALSE(prefs::setValue(kDomain, "K", Value::int32(1), "no-such-user-here"));
  // The refusals come before anything is created, folders included.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/var"));
}

TEST_F(PrefsStoreTest, ValuesWithoutAPlistFormAreRefused) {
  ASSERT_TRUE(prefs::setValue(kDomain, "Good", Value::int32(1), "mobile"));
  // A Value of kind null is not the null pointer: the pointer removes a key and succeeds, while
  // this is a value the file cannot hold.
  EXPECT_FALSE(prefs::setValue(kDomain, "Null", Value::null(), "mobile"));
  // The array itself is fine and the set sits inside it, so the check has to go down into
  // containers.
  EXPECT_FALSE(prefs::setValue(kDomain, "Nested", Value::array({Value::int32(1), Value::set({})}), "mobile"));
  EXPECT_EQ(prefs::copyValue(kDomain, "Nested", "mobile"), nullptr);
  // Kinds the file holds, but values its encoder refuses.
  EXPECT_FALSE(prefs::setValue(kDomain, "Far", Value::date(6.3e10), "mobile"));
  EXPECT_FALSE(prefs::setValue(kDomain, "Nul", Value::string(std::string("a\0b", 3)), "mobile"));
  EXPECT_FALSE(prefs::setValue(kDomain, std::string("N\0l", 3), Value::int32(1), "mobile"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));  // nothing blocks the write
  EXPECT_EQ(intOf(onDisk()->entry("Good")), 1);
}

// The root is read from the environment and may change while the process runs, so what is cached
// for a domain and user has to be tied to the root as well.
TEST_F(PrefsStoreTest, ACacheNeverAnswersForAnotherRoot) {
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(1), "mobile"));
  std::string tmpl = plat::testing::tempPattern("prefs_test.XXXXXX");
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  std::string other = tmpl;
  setenv("PLATFORM_ROOT", other.c_str(), 1);
  EXPECT_EQ(prefs::copyValue(kDomain, "K", "mobile"), nullptr);
  setenv("PLATFORM_ROOT", root_.c_str(), 1);
  // The value was not synchronized, so this also shows that a pending change survives the switch
  // to another root and back.
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "K", "mobile")), 1);
  std::filesystem::remove_all(other);
}

// Writers in several processes and threads, each synchronizing after every
// write: no key may be lost.
TEST_F(PrefsStoreTest, ConcurrentWritersKeepEveryKey) {
  constexpr int kProcesses = 3;
  constexpr int kThreads = 3;
  constexpr int kKeys = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The children are forked before any thread starts. A child gets only the forking thread, and
    // a mutex held by another one at that moment would stay locked in it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Drops the cache copied from the parent, so each child starts from the file as a separate
      // program would.
      prefs::resetCacheForTesting();
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "p" + std::to_string(p) + "." + std::to_string(k);
        // The call stands to the left of && so that it is made even after an earlier failure.
        ok = prefs::setValue(kDomain, key, Value::int32(k), "mobile") && ok;
        ok = prefs::synchronize(kDomain, "mobile") && ok;
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // These threads share one cache, while the children meet them only through the files. Both
      // kinds of sharing are at work at once.
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "t" + std::to_string(t) + "." + std::to_string(k);
        // The results are not looked at here; a key that did not reach the file is missing from
        // the count below.
        prefs::setValue(kDomain, key, Value::int32(k), "mobile");
        prefs::synchronize(kDomain, "mobile");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Makes the count come from the file. The cache could still show keys that another writer had
  // dropped from disk.
  prefs::resetCacheForTesting();
  std::vector<std::string> keys = prefs::copyKeyList(kDomain, "mobile");
  // Three processes and three threads with 15 keys each give (3 + 3) * 15 = 90; the prefixes p and
  // t keep the names apart.
  EXPECT_EQ(keys.size(), static_cast<size_t>((kProcesses + kThreads) * kKeys));
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "p2.14", "mobile")), 14);
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "t1.3", "mobile")), 3);
}

TEST_F(PrefsStoreTest, RootWritingForAnotherUserGivesItTheFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  auto nobody = plat::paths::lookupUser("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody";
  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(1), "nobody"));
  ASSERT_TRUE(prefs::synchronize(kDomain, "nobody"));
  std::string file = prefs::filePath(kDomain, "nobody");
  // The synchronize had to make all of these. Left to root, the folders and the lock would keep
  // the user's own processes from writing there later.
  for (const std::string& p : {file, file + ".lock", root_ + "/var/nobody/Library/Preferences", root_ + "/var/nobody"}) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_uid, nobody->uid) << p;
  }
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/var").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);  // above the home: not the user's
}

TEST_F(PrefsStoreTest, RootNeverGivesTheUserAFileLinkedIntoTheirFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  auto nobody = plat::paths::lookupUser("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody";
  // The user's folder holds a second name of root's file where the writers'
  // lock goes.
  const std::string file = prefs::filePath(kDomain, "nobody");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  const std::string victim = root_ + "/victim";
  std::ofstream(victim) << "root's";
  // Differs from the 0600 a lock gets, so a change of mode through the second name would show.
  ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
  // A hard link is the same inode under another name: changing owner or mode through the lock's
  // name would change root's file.
  ASSERT_EQ(link(victim.c_str(), (file + ".lock").c_str()), 0);

  ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(1), "nobody"));
  // The linked file must not block the write either, so the store has to get by without altering
  // it.
  ASSERT_TRUE(prefs::synchronize(kDomain, "nobody"));
  EXPECT_EQ(intOf(onDiskFor("nobody")->entry("K")), 1);
  struct stat st {};
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PrefsStoreTest, RootFollowsNoLinkTheUserPutInTheirHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  auto nobody = plat::paths::lookupUser("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody";
  // Root's own folder, with a store of root's that the user must not read.
  const std::string privateFolder = root_ + "/private";
  std::filesystem::create_directories(privateFolder + "/Preferences");
  ASSERT_EQ(chmod(privateFolder.c_str(), 0700), 0);
  // Placed so that a linked Library leads straight to it: the user's Library/Preferences and the
  // plist below it then resolve to this file.
  const std::string secret = privateFolder + "/Preferences/" + kDomain + ".plist";
  auto stored = Value::dictionary();
  stored->setEntry("Secret", Value::string("root's"));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*stored, plat::plist::Format::Binary, bytes));

  const std::string home = root_ + "/var/nobody";
  const std::string file = prefs::filePath(kDomain, "nobody");
  struct Case {
    const char* what;
    std::string link;    // the name the user made a link
    std::string target;  // where it leads
  };
  // The first case links the last part of the path, the second a folder in its middle. Checking
  // only the file itself would miss the second.
  for (const Case& c : {Case{"the file", file, secret}, Case{"a folder", home + "/Library", privateFolder}}) {
    SCOPED_TRACE(c.what);
    prefs::resetCacheForTesting();
    // Removes a link itself and does not follow it, so the private folder outlives the first
    // round.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(std::filesystem::path(c.link).parent_path());
    ASSERT_EQ(chown(home.c_str(), nobody->uid, nobody->gid), 0);
    ASSERT_TRUE(plat::files::writeAtomically(secret, bytes.data(), bytes.size(), 0600).ok());
    ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);

    // Root has the right to read the target, so null here shows that the link was not followed,
    // not that permission was lacking.
    EXPECT_EQ(prefs::copyValue(kDomain, "Secret", "nobody"), nullptr);
    ASSERT_TRUE(prefs::setValue(kDomain, "K", Value::int32(1), "nobody"));
    EXPECT_FALSE(prefs::synchronize(kDomain, "nobody"));
    // Root's folder and store are as they were: nothing written or handed over.
    ValueRef kept = plat::plist::readFile(secret);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->entry("K"), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_FALSE(std::filesystem::exists(secret + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(privateFolder + "/Preferences/Preferences"));
    // lstat looks at the link where stat would follow it. The link must still be there, not
    // replaced by a plain file.
    ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

}  // namespace

namespace {

// The second registration replaces B's 2 with 3. A stored value goes before a registered one, so A
// reads as 10 and not 1.
TEST_F(PrefsStoreTest, RegisteredDefaultsAnswerOnlyForKeysWithoutValues) {
  // A domain name of its own keeps these defaults from answering in the tests that expect missing
  // keys to read as null.
  prefs::registerDefaults("com.zarvo.registered", *Value::dictionary({{"A", Value::int32(1)}, {"B", Value::int32(2)}}));
  prefs::registerDefaults("com.zarvo.registered", *Value::dictionary({{"B", Value::int32(3)}}));
  ASSERT_TRUE(prefs::setValue("com.zarvo.registered", "A", Value::int32(10), "mobile"));
  EXPECT_EQ(intOf(prefs::copyRegisteredValue("com.zarvo.registered", "B")), 3);
  ValueRef all = prefs::copyDomainWithDefaults("com.zarvo.registered", "mobile");
  EXPECT_EQ(intOf(all->entry("A")), 10);
  EXPECT_EQ(intOf(all->entry("B")), 3);
  // Never written: another process sees only the stored value.
  ASSERT_TRUE(prefs::synchronize("com.zarvo.registered", "mobile"));
  ValueRef file = plat::plist::readFile(prefs::filePath("com.zarvo.registered", "mobile"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->entry("B"), nullptr);
}

// Follows the count: the first setValue makes it 1, this process's own write adds nothing, and the
// other process's write makes it 2.
TEST_F(PrefsStoreTest, ObserversHearThisProcessAndOthers) {
  int calls = 0;
  ValueRef seen;
  const auto id = prefs::addObserver(kDomain, "mobile", [&] {
    ++calls;
    // Reads from inside the callback, so the store must be usable while it delivers a
    // notification.
    seen = prefs::copyValue(kDomain, "Theirs", "mobile");
  });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(1), "mobile"));
  EXPECT_EQ(calls, 1);  // on the writing thread, at once
  ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
  // Our own write seen through the watch changes nothing: the next call
  // below is the other process's change.

  ValueRef dict = onDisk();
  dict->setEntry("Theirs", Value::int32(7));
  writeFileDirectly(dict);
  // News of the file arrives through the main loop, which does not run by itself in a test and has
  // to be driven here.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls == 2; }, std::chrono::seconds(30)));
  // Guards the count above: had the process's own write been announced, the count would have
  // reached 2 with Theirs still missing, and this would read -999.
  EXPECT_EQ(intOf(seen), 7);
  EXPECT_EQ(intOf(prefs::copyValue(kDomain, "Mine", "mobile")), 1);

  prefs::removeObserver(id);
  ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(2), "mobile"));
  EXPECT_EQ(calls, 2);
  // An id of 0 means that the observer was not registered, here because of the slash in the
  // domain.
  EXPECT_EQ(prefs::addObserver("a/b", "mobile", [] {}), 0u);
}

// One observer removes another during a delivery that already holds both:
// the removed one is not called (what it would touch may be gone).
// A synchronize that takes in another process's write before the main loop
// has read the watch still announces it: the watch then finds nothing new.
TEST_F(PrefsStoreTest, AChangeTakenInBySynchronizeIsAnnounced) {
  for (bool withPending : {false, true}) {
    SCOPED_TRACE(withPending ? "with a pending change" : "without pending changes");
    prefs::resetCacheForTesting();
    int calls = 0;
    const auto id = prefs::addObserver(kDomain, "mobile", [&] { ++calls; });
    ASSERT_NE(id, 0u);
    // The file still holds Theirs as 7 from the first round. Writing that again would be no
    // change, so the second round needs a new key.
    const char* theirs = withPending ? "TheirsToo" : "Theirs";
    // Also brings the domain into the cache before the other write, so that synchronize has an
    // older state to compare with.
    ASSERT_EQ(prefs::copyValue(kDomain, theirs, "mobile"), nullptr);
    if (withPending) {
      ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(1), "mobile"));
    }
    // Taken after the setValue above, which is itself announced.
    const int before = calls;
    ValueRef dict = onDisk();
    // In the first round nothing has been written yet, so there is no file to start from.
    if (!dict) dict = Value::dictionary();
    dict->setEntry(theirs, Value::int32(7));
    writeFileDirectly(dict);
    // The main loop has not run since the other write, so the call counted below can only come
    // from synchronize.
    ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
    EXPECT_EQ(calls, before + 1);
    // This process's own write alone announces nothing.
    ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(withPending ? 3 : 2), "mobile"));
    ASSERT_TRUE(prefs::synchronize(kDomain, "mobile"));
    // The one further call is the setValue's, whose number is new in both rounds (2, then 3 after
    // 1); the synchronize after it adds none.
    EXPECT_EQ(calls, before + 2);
    prefs::removeObserver(id);
  }
}

TEST_F(PrefsStoreTest, AnObserverRemovedDuringADeliveryIsNotCalled) {
  int laterCalls = 0;
  prefs::ObserverId later = 0;
  const auto first = prefs::addObserver(kDomain, "mobile", [&] {
    // Works because the observer added first is called first: it removes the other in the middle
    // of the delivery for Mine.
    if (later) prefs::removeObserver(later);
    // Cleared so that a further delivery does not remove the same id twice.
    later = 0;
  });
  later = prefs::addObserver(kDomain, "mobile", [&] { ++laterCalls; });
  ASSERT_NE(later, 0u);
  ASSERT_TRUE(prefs::setValue(kDomain, "Mine", Value::int32(1), "mobile"));
  EXPECT_EQ(laterCalls, 0);
  prefs::removeObserver(first);
}

}  // namespace
