// System power messages: the request word, delivery through the system-wide
// centre on the main run loop, and the project's gx-power command waiting for
// an acknowledgement from this process.
#include "platform/sleep/SystemPower.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/ShellQuote.h"

namespace {

using namespace std::chrono_literals;
using plat::SystemPower;

TEST(SystemPower, RequestWordsRoundTripAndRejectUnknownKinds) {
  for (int k = SystemPower::kCanSleep; k <= SystemPower::kHasPoweredOn; ++k) {
    SystemPower::Message kind;
    int64_t id = 0;
    ASSERT_TRUE(SystemPower::decodeRequest(SystemPower::encodeRequest(static_cast<SystemPower::Message>(k), 77), kind, id));
    EXPECT_EQ(kind, k);
    EXPECT_EQ(id, 77);
  }
  SystemPower::Message kind;
  int64_t id = 0;
  // Word 0 carries kind 0, below kCanSleep.
  EXPECT_FALSE(SystemPower::decodeRequest(0, kind, id));
  // Kind 6 is one past kHasPoweredOn; a plausible identifier such as 5 does not make the word
  // valid.
  EXPECT_FALSE(SystemPower::decodeRequest((5ull << 8) | 6, kind, id));
}

struct Received {
  std::vector<std::pair<SystemPower::Message, int64_t>> messages;
};

bool pumpUntil(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }

TEST(SystemPower, AnnouncementsReachCallbacksAndAcknowledgementsAreWritten) {
  plat::testing::ScopedPlatformRoot root;
  auto& power = SystemPower::shared();
  // shared() lives as long as the process, so acknowledgements of earlier tests would otherwise
  // show up in the comparisons below.
  power.clearAcknowledgementsForTesting();
  Received received;
  SystemPower::Token token = power.registerForMessages([&](SystemPower::Message kind, int64_t id) {
    received.messages.emplace_back(kind, id);
    if (kind == SystemPower::kWillSleep) power.acknowledge(id);
  });
  ASSERT_NE(token, 0u);

  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(centre.setState(SystemPower::kRequestNotification, SystemPower::encodeRequest(SystemPower::kWillSleep, 9)));
  ASSERT_TRUE(centre.post(SystemPower::kRequestNotification));
  // The observer's callback needs the main run loop, so the test pumps it here instead of just
  // waiting.
  ASSERT_TRUE(pumpUntil([&] { return !received.messages.empty(); }));
  EXPECT_EQ(received.messages[0], std::make_pair(SystemPower::kWillSleep, int64_t{9}));
  EXPECT_EQ(centre.state(SystemPower::kAcknowledgeNotification), 9u);
  EXPECT_EQ(power.acknowledgements(), std::vector<int64_t>{9});

  // A word that names no message is dropped.
  ASSERT_TRUE(centre.setState(SystemPower::kRequestNotification, 0xff));
  ASSERT_TRUE(centre.post(SystemPower::kRequestNotification));
  // deliver() appends its message before it returns, while the posted word still needs the run
  // loop. Running the loop afterwards gives that word its chance: had it been accepted, there
  // would be a third message, so a count of two shows it was dropped.
  power.deliver(SystemPower::kHasPoweredOn, 10);  // direct delivery, as a marker
  plat::RunLoop::main().runFor(50ms);
  ASSERT_EQ(received.messages.size(), 2u);
  EXPECT_EQ(received.messages[1].first, SystemPower::kHasPoweredOn);
  // The callback holds references to locals of this test, while shared() outlives them, so it has
  // to be unregistered before the test ends.
  power.unregister(token);
  // Only the latest are kept.
  for (size_t i = 0; i < SystemPower::kKeptAcknowledgements; ++i) power.acknowledge(100 + int64_t(i));
  // The loop acknowledges 100 to 355, which with the earlier 9 makes 257 records. The 9 is pushed
  // out and 100 becomes the oldest.
  ASSERT_EQ(power.acknowledgements().size(), SystemPower::kKeptAcknowledgements);
  EXPECT_EQ(power.acknowledgements().front(), 100);
}

// The project's command: in GX_BINARY_DIR, else two levels above this
// executable (<build>/platform/sleep/).
std::string commandPath() {
  std::string build;
  if (const char* dir = std::getenv("GX_BINARY_DIR")) {
    build = dir;
  } else {
    std::error_code error;
    // Each parent_path() strips one part: <build>/platform/sleep/<test> becomes
    // <build>/platform/sleep, then <build>/platform, then <build>. If the link cannot be read the
    // path is empty, and the tests skip unless a command exists at the resulting path.
    build = std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().parent_path().string();
  }
  return build + "/tools/gx-power/gx-power";
}

TEST(SystemPower, TheCommandWaitsForTheAcknowledgement) {
  const std::string tool = commandPath();
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "gx-power is not built at " << tool;
  plat::testing::ScopedPlatformRoot root;
  auto& power = SystemPower::shared();
  // A plain bool is enough: the callback runs on the main thread, which is also the one that
  // changes the flag between commands.
  bool acknowledge = false;
  SystemPower::Token token = power.registerForMessages([&](SystemPower::Message kind, int64_t id) {
    if (kind == SystemPower::kWillSleep && acknowledge) power.acknowledge(id);
  });

  auto run = [&](const std::string& arguments) {
    int status = -1;
    std::atomic<bool> finished{false};
    // std::system() blocks until the command exits, so it gets a thread of its own and leaves the
    // main thread free to run the callback that answers.
    std::thread child([&] {
      status = std::system((plat::testing::shellQuoted(tool) + " " + arguments + " >/dev/null 2>&1").c_str());
      finished = true;
    });
    // The callbacks need the main loop while the command waits.
    plat::testing::runMainUntil([&] { return finished.load(); });
    // The join also makes the plain int `status` safe to read here, however the pumping ended.
    child.join();
    // std::system() returns a wait status, not the exit code: on Linux exit code 1 arrives as 256.
    // A command killed by a signal, or one that could not be started at all, gives -1, which
    // matches none of the codes expected below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("will-sleep 0.3"), 1);  // nobody answers
  acknowledge = true;
  EXPECT_EQ(run("will-sleep 5"), 0);
  // The callback answers only kWillSleep, so this announcement has to succeed without an
  // acknowledgement.
  EXPECT_EQ(run("has-powered-on"), 0);
  // An unknown subcommand has an exit code of its own, distinct from the 1 of an unanswered sleep.
  EXPECT_EQ(run("sleep-now"), 2);
  power.unregister(token);
}

// Processes blocked on the centre's folder lock, which the test holds.
size_t waitersOnLock(const std::string& lockPath) {
  struct stat st {};
  if (::stat(lockPath.c_str(), &st) != 0) return 0;
  // /proc/locks writes a file as major:minor:inode followed by a space. The colon and the space
  // keep inode 567 from matching 5678 or 1567. Blocked requests are the lines marked "->", so the
  // lock the test itself holds is not counted.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  size_t waiters = 0;
  for (std::string line; std::getline(locks, line);)
    if (line.find(" -> FLOCK ") != std::string::npos && line.find(inode) != std::string::npos) ++waiters;
  return waiters;
}

TEST(SystemPower, CommandsRunAtOnceAnnounceUnderIdentifiersOfTheirOwn) {
  const std::string tool = commandPath();
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "gx-power is not built at " << tool;
  plat::testing::ScopedPlatformRoot root;
  auto& centre = plat::SystemNotificationCenter::shared();
  // Identifier 4 with kind 5 is the word 1029, so the two commands have to take 5 and 6.
  const uint64_t earlier = SystemPower::encodeRequest(SystemPower::kHasPoweredOn, 4);
  ASSERT_TRUE(centre.setState(SystemPower::kRequestNotification, earlier));
  // Both commands start while the folder is held, so each reaches the
  // centre before the other has announced anything.
  const std::string lockPath = plat::paths::runDirectory() + "/notify/.lock";
  // Without O_CREAT the lock file has to exist by now, or the assertion below ends the test.
  const int lock = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::vector<std::string> outputs{root.root() + "/first.out", root.root() + "/second.out"};
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock. The index is captured by value because the loop goes on changing it.
  std::vector<int> statuses(outputs.size(), -1);
  std::vector<std::thread> commands;
  for (size_t i = 0; i < outputs.size(); ++i)
    commands.emplace_back([&, i] {
      const std::string command =
          plat::testing::shellQuoted(tool) + " will-not-sleep >" + plat::testing::shellQuoted(outputs[i]);
      statuses[i] = std::system(command.c_str());
    });
  // Kept in a variable and asserted only after the joins. A fatal assertion here would return with
  // the lock held and the threads still joinable, and destroying a joinable std::thread terminates
  // the process.
  const bool bothWait = plat::testing::eventually([&] { return waitersOnLock(lockPath) == 2; });
  ::flock(lock, LOCK_UN);
  ::close(lock);
  for (std::thread& command : commands) command.join();
  ASSERT_TRUE(bothWait);
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));

  std::set<std::string> announced;
  for (const std::string& output : outputs) {
    std::ifstream in(output);
    std::string line;
    std::getline(in, line);
    announced.insert(line);
  }
  // A set, because either command may get the lock first. Had both taken the same identifier,
  // their equal lines would collapse into one entry and the comparison would fail.
  EXPECT_EQ(announced, (std::set<std::string>{"announced 5", "announced 6"}));
  SystemPower::Message kind;
  int64_t last = 0;
  // A missing state becomes 0, which decodeRequest() rejects, so it fails here. Whichever command
  // came second left identifier 6 with kind 3, the word 1539.
  ASSERT_TRUE(SystemPower::decodeRequest(centre.state(SystemPower::kRequestNotification).value_or(0), kind, last));
  EXPECT_EQ(kind, SystemPower::kWillNotSleep);
  EXPECT_EQ(last, 6);
}

}  // namespace
