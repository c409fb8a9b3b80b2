// The system-wide centre on real files under a private root per test: names
// and their files, records, posts from this process and from the gx-notify
// tool (another process), and delivery on the main run loop.
#include "platform/notify/SystemNotificationCenter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/syslog/testing/SyslogCapture.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::SystemNotificationCenter;
namespace fs = std::filesystem;

std::string toolPath() {
  if (const char* dir = std::getenv("GX_BINARY_DIR")) return std::string(dir) + "/tools/gx-notify";
  // Run by hand from the build folder: <build>/platform/notify/<this test>.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../tools/gx-notify").lexically_normal().string();
}

int runTool(const std::vector<std::string>& args) {
  const std::string tool = toolPath();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SystemNotificationCenterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto token : tokens_) centre().removeObserver(token);
  }

  static SystemNotificationCenter& centre() { return SystemNotificationCenter::shared(); }
  std::string folder() const { return root_ + "/run/notify"; }

  SystemNotificationCenter::Token observe(const std::string& name, std::function<void(const std::string&)> f) {
    auto token = centre().addObserver(name, std::move(f));
    EXPECT_NE(token, 0u);
    tokens_.push_back(token);
    return token;
  }

  // Runs the main run loop until `done` (or the stuck-test deadline).
  static bool runUntil(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }
  // Runs the loop a little, for checks that something does not happen.
  static void settle() { plat::RunLoop::main().runFor(std::chrono::milliseconds(50)); }

  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
  std::vector<SystemNotificationCenter::Token> tokens_;
};

std::string repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(SystemNotificationCenterTest, NamesBecomeOneFileInsideTheFolder) {
  struct Case {
    std::string name;
    std::string file;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"com.zarvo.geofixd.registration", "com.zarvo.geofixd.registration"},
      {"com.zarvo.geofixd/Prefs", "com.zarvo.geofixd%2FPrefs"},
      {"..", "%2E."},
      {".", "%2E"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {".lock", "%2Elock"},
      {"a b%c", "a%20b%25c"},
      {"", ""},
      {std::string("a\0b", 3), ""},
      {std::string(SystemNotificationCenter::kMaxNameLength, 'x'),
       std::string(SystemNotificationCenter::kMaxNameLength, 'x')},
      {std::string(SystemNotificationCenter::kMaxNameLength + 1, 'x'), ""},
      // Escaping would make the file name too long.
      {std::string(100, '/'), ""},
      // The longest file name whose temporary (".<name>.tmp-" and 16 hex
      // digits) still fits NAME_MAX, and one past it.
      {std::string(182, 'x') + std::string(17, '/'), std::string(182, 'x') + repeated("%2F", 17)},
      {std::string(180, 'x') + std::string(20, '/'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemNotificationCenter::fileNameFor(c.name), c.file);
    EXPECT_EQ(SystemNotificationCenter::isValidName(c.name), !c.file.empty());
    EXPECT_EQ(centre().post(c.name), !c.file.empty());
    if (c.file.empty()) {
      EXPECT_FALSE(centre().setState(c.name, 1));
      EXPECT_FALSE(centre().state(c.name).has_value());
      EXPECT_EQ(centre().addObserver(c.name, [](const std::string&) {}), 0u);
    } else {
      EXPECT_TRUE(fs::is_regular_file(folder() + "/" + c.file));
    }
  }
  // Nothing was made outside the folder.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_directory()) {
      EXPECT_EQ(entry.path().parent_path().string(), folder()) << entry.path();
    }
  }
}

TEST_F(SystemNotificationCenterTest, StateAndPostCountAreKeptPerName) {
  const std::string name = "com.zarvo.geofixd.registration";
  EXPECT_EQ(centre().state(name), 0u);  // never used
  ASSERT_TRUE(centre().setState(name, 0xFFFFFFFFFFFFFFFFull));
  ASSERT_TRUE(centre().post(name));
  ASSERT_TRUE(centre().post(name));
  auto record = centre().record(name);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(record->postCount, 2u);
  EXPECT_EQ(centre().state("com.zarvo.other"), 0u);

  // Another process sees and changes the same record.
  EXPECT_EQ(runTool({"set", name, "7"}), 0);
  EXPECT_EQ(centre().state(name), 7u);
  EXPECT_EQ(runTool({"post", name}), 0);
  EXPECT_EQ(centre().record(name)->postCount, 3u);
  for (const char* bad : {"-1", " -1", "\t-1", "+1", "", "7x"}) EXPECT_EQ(runTool({"set", name, bad}), 2) << bad;
  EXPECT_EQ(centre().state(name), 7u);
  EXPECT_EQ(runTool({"get", "a\x01/../b"}), 0);
  EXPECT_EQ(runTool({"get", ""}), 1);
}

TEST_F(SystemNotificationCenterTest, ForeignBytesInARecordFileReadAsZeroAndArePostedOver) {
  const std::string name = "com.zarvo.geofixd.registration";
  ASSERT_TRUE(centre().setState(name, 5));
  const std::string path = folder() + "/" + name;
  const char junk[] = "not a record at all";
  ASSERT_TRUE(plat::files::writeAtomically(path, junk, sizeof(junk), 0644).ok());
  plat::syslog::SyslogCapture syslog;
  EXPECT_EQ(centre().state(name), 0u);
  syslog.stop();
  ASSERT_EQ(syslog.lines().size(), 1u);
  EXPECT_EQ(syslog.lines()[0].first, plat::syslog::kError);
  EXPECT_NE(syslog.lines()[0].second.find(path + " is not a notification record"), std::string::npos);
  ASSERT_TRUE(centre().post(name));
  EXPECT_EQ(centre().record(name)->postCount, 1u);

  auto bytes = SystemNotificationCenter::encodeRecord({9, 4});
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_TRUE(SystemNotificationCenter::decodeRecord(bytes.data(), bytes.size()));
  EXPECT_FALSE(SystemNotificationCenter::decodeRecord(bytes.data(), bytes.size() - 1));
  bytes[0] ^= 1;
  EXPECT_FALSE(SystemNotificationCenter::decodeRecord(bytes.data(), bytes.size()));
  EXPECT_FALSE(SystemNotificationCenter::decodeRecord(nullptr, 24));
}

TEST_F(SystemNotificationCenterTest, ConcurrentPostersLoseNoCount) {
  const std::string name = "com.zarvo.geofixd.count";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(centre().post(name));
    });
  }
  EXPECT_EQ(runTool({"post", name}), 0);
  for (auto& t : threads) t.join();
  EXPECT_EQ(centre().record(name)->postCount, 41u);
}

// flock needs no write access: a lock of the folder others could open, even
// read-only, would let any user hold it and stall every post of the device.
TEST_F(SystemNotificationCenterTest, TheFolderLockIsPrivateAndAnOpenOneIsClosedToOthers) {
  const mode_t oldMask = ::umask(022);
  const std::string lock = folder() + "/.lock";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a lock left open to others" : "a new lock");
    if (existing) {
      std::ofstream(lock).flush();
      ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    }
    EXPECT_TRUE(centre().post("com.zarvo.geofixd.lock-mode"));
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // A link in the lock's place is not followed: the file it names keeps its mode.
  const std::string other = root_ + "/other";
  std::ofstream(other).flush();
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), lock.c_str()), 0);
  EXPECT_FALSE(centre().post("com.zarvo.geofixd.lock-mode"));
  struct stat st {};
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ::umask(oldMask);
}

TEST_F(SystemNotificationCenterTest, ObserversAreCalledOnTheMainLoopForPostsFromAnyProcess) {
  const std::string name = "com.zarvo.geofixd/Prefs";
  ASSERT_TRUE(centre().post(name));  // before observing: not delivered
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  observe(name, [&](const std::string& n) {
    calls.push_back("first " + n);
    threads.push_back(std::this_thread::get_id());
  });
  observe(name, [&](const std::string& n) { calls.push_back("second " + n); });
  int others = 0;
  observe("com.zarvo.geofixd.other", [&](const std::string&) { ++others; });
  settle();
  EXPECT_TRUE(calls.empty());

  // A state change alone calls nobody.
  ASSERT_TRUE(centre().setState(name, 3));
  settle();
  EXPECT_TRUE(calls.empty());

  ASSERT_EQ(runTool({"post", name}), 0);
  ASSERT_TRUE(runUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, (std::vector<std::string>{"first " + name, "second " + name}));
  EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});

  // From this process, from another thread.
  std::thread([&] { EXPECT_TRUE(centre().post(name)); }).join();
  ASSERT_TRUE(runUntil([&] { return calls.size() == 4; }));
  settle();
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_EQ(others, 0);
}

TEST_F(SystemNotificationCenterTest, RemovedObserversAreNotCalled) {
  const std::string name = "com.zarvo.geofixd.registration";
  int removedFromCallback = 0;
  int removedBefore = 0;
  int kept = 0;
  SystemNotificationCenter::Token self = 0;
  self = observe(name, [&](const std::string&) {
    ++removedFromCallback;
    centre().removeObserver(self);
  });
  // Removed by an earlier callback of the same round: not called at all.
  SystemNotificationCenter::Token victim = 0;
  observe(name, [&](const std::string&) { centre().removeObserver(victim); });
  victim = observe(name, [&](const std::string&) { ++removedBefore; });
  observe(name, [&](const std::string&) { ++kept; });
  auto gone = observe(name, [&](const std::string&) { ADD_FAILURE() << "called after removal"; });
  centre().removeObserver(gone);
  centre().removeObserver(0);
  centre().removeObserver(999999);

  ASSERT_TRUE(centre().post(name));
  ASSERT_TRUE(runUntil([&] { return kept == 1; }));
  ASSERT_TRUE(centre().post(name));
  ASSERT_TRUE(runUntil([&] { return kept == 2; }));
  EXPECT_EQ(removedFromCallback, 1);
  EXPECT_EQ(removedBefore, 0);
}

// Out of descriptors for the main loop's copy of the folder's watch, an
// observer would never be called: there is none, and a later one works.
TEST_F(SystemNotificationCenterTest, NoObserverWhenTheMainLoopCannotWatchTheFolder) {
  const std::string name = "com.zarvo.geofixd.registration";
  // Once with descriptors first: the sanitizers' type checks need one the
  // first time they meet a type.
  centre().removeObserver(observe(name, [](const std::string&) {}));
  SystemNotificationCenter fresh;  // the shared centre's watch is made already
  int calls = 0;
  SystemNotificationCenter::Token token = 1;
  ASSERT_TRUE(plat::testing::withOneFreeDescriptor(
      [&] { token = fresh.addObserver(name, [&](const std::string&) { ++calls; }); }));
  EXPECT_EQ(token, 0u);
  token = fresh.addObserver(name, [&](const std::string&) { ++calls; });
  ASSERT_NE(token, 0u);
  ASSERT_TRUE(centre().post(name));
  ASSERT_TRUE(runUntil([&] { return calls == 1; }));
  fresh.removeObserver(token);
}

TEST_F(SystemNotificationCenterTest, WaitCommandEndsOnAPostOrItsTimeout) {
  EXPECT_EQ(runTool({"wait", "com.zarvo.quiet", "0.05"}), 1);
  EXPECT_EQ(runTool({"wait", "com.zarvo.quiet", "soon"}), 2);

  const std::string name = "com.zarvo.geofixd.registration";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string tool = toolPath();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    execl(tool.c_str(), tool.c_str(), "wait", name.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  char ready[16] = {};
  ASSERT_GT(read(pipeFds[0], ready, sizeof(ready) - 1), 0);  // "waiting": it observes
  close(pipeFds[0]);
  ASSERT_TRUE(centre().post(name));
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
