#include "platform/apps/AppLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/apps/AppEvents.h"
#include "platform/apps/AppRegistry.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// An application bundle under the root whose program is the shell `script`.
void makeBundle(const std::string& name, const std::string& bundleId, const std::string& script) {
  std::string bundle = plat::paths::map("/Applications/" + name + ".app");
  std::filesystem::create_directories(bundle);
  chmod(bundle.c_str(), 0755);
  std::vector<uint8_t> bytes;
  plat::plist::encode(*plat::Value::dictionary({{"BundleIdentifier", plat::Value::string(bundleId)},
                                                {"Executable", plat::Value::string("Run")}}),
                      plat::plist::Format::Xml, bytes);
  std::ofstream(bundle + "/Info.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(bundle + "/Run") << "#!/bin/sh\n" << script;
  chmod((bundle + "/Run").c_str(), 0755);
}

TEST(AppLauncherTest, LaunchIsReportedRunningThenReapedAndReportedTerminated) {
  plat::testing::ScopedPlatformRoot root;
  makeBundle("Quick", "com.example.quick", "exit 0\n");

  ASSERT_EQ(plat::apps::launchApplication("com.example.quick", plat::Value::dictionary()), plat::apps::kLaunchAccepted);
  auto pid = plat::apps::processIdentifierForApplication("com.example.quick");
  ASSERT_TRUE(pid);
  EXPECT_EQ(plat::apps::displayIdentifiersForProcess(*pid), std::vector<std::string>{"com.example.quick"});
  ASSERT_TRUE(plat::testing::runMainUntil([] { return !plat::apps::processIdentifierForApplication("com.example.quick"); }));

  std::vector<std::pair<int, int>> states;  // (raw state, pid)
  plat::apps::drainEvents(
      plat::apps::kStateChangedNotification,
      [&](const plat::ValueRef& event) {
        int64_t state = 0, eventPid = 0;
        event->entry(plat::apps::kStateKey)->numberAs(state);
        event->entry(plat::apps::kProcessIdKey)->numberAs(eventPid);
        states.emplace_back(int(state), int(eventPid));
      },
      nullptr);
  EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{plat::apps::kRawStateBackgroundRunning, *pid},
                                                      {plat::apps::kRawStateTerminated, *pid}}));
  EXPECT_EQ(plat::apps::acquireProcessAssertion(*pid, 1, 2, "late"), 0u);  // reaped: no such process
}

// The launcher's own descriptors (a log file opened without close-on-exec,
// say) stay with it.
TEST(AppLauncherTest, ALaunchedApplicationGetsNoneOfTheLaunchersDescriptors) {
  plat::testing::ScopedPlatformRoot root;
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const std::string out = plat::paths::map("/fd-check");
  makeBundle("Check", "com.example.check",
             "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi > " + out + "\n");
  ASSERT_EQ(plat::apps::launchApplication("com.example.check", plat::Value::dictionary()), plat::apps::kLaunchAccepted);
  ASSERT_TRUE(plat::testing::runMainUntil([] { return !plat::apps::processIdentifierForApplication("com.example.check"); }));
  close(fd);
  std::string text;
  std::getline(std::ifstream(out), text);
  EXPECT_EQ(text, "closed");
}

// The launcher ignores SIGPIPE for its sockets, as geofixd does: the
// application starts with every signal's default action all the same.
TEST(AppLauncherTest, ALaunchedApplicationIgnoresNoneOfTheLaunchersSignals) {
  plat::testing::ScopedPlatformRoot root;
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
  const std::string out = plat::paths::map("/ignored");
  makeBundle("Check", "com.example.check", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > " + out + "\n");
  ASSERT_EQ(plat::apps::launchApplication("com.example.check", plat::Value::dictionary()), plat::apps::kLaunchAccepted);
  ASSERT_TRUE(plat::testing::runMainUntil([] { return !plat::apps::processIdentifierForApplication("com.example.check"); }));
  sigaction(SIGPIPE, &saved, nullptr);
  std::string text;
  std::getline(std::ifstream(out), text);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(std::stoull(text, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << text;
}

// Fails one system call with EMFILE from here on, in this process only (a
// death test's child): `call`, or with a `command` other than -1 only the
// calls that pass it as their second argument.
bool refuse(long call, long command) {
  constexpr uint32_t kArgument = offsetof(seccomp_data, args[1]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  const bool any = command < 0;
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, static_cast<uint8_t>(any ? 1 : 3)),
  };
  if (!any) {
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgument));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(command), 0, 1));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Refusal {
  const char* what;
  long call;
  long command;
};

// Exit codes: 0 reaped and reported, others say what failed.
[[noreturn]] void launchAndWaitForTheReaping(const Refusal& refusal) {
  if (!refuse(refusal.call, refusal.command)) std::_Exit(2);
  plat::testing::ScopedPlatformRoot root;
  makeBundle("Quick", "com.example.quick", "exit 0\n");
  if (plat::apps::launchApplication("com.example.quick", plat::Value::dictionary()) != plat::apps::kLaunchAccepted)
    std::_Exit(3);
  auto pid = plat::apps::processIdentifierForApplication("com.example.quick");
  if (!pid) std::_Exit(4);
  if (!plat::testing::runMainUntil([] { return !plat::apps::processIdentifierForApplication("com.example.quick"); }))
    std::_Exit(5);
  // Reaped, not left a zombie: no child of ours by that pid remains.
  std::_Exit(waitpid(*pid, nullptr, WNOHANG) == -1 && errno == ECHILD ? 0 : 6);
}

// Out of descriptors, or a kernel without pidfd_open: the main loop has no
// pidfd to wait on. (The process's descriptor limit cannot stand in here:
// the launch reads files first, one descriptor at a time, as the pidfd
// needs, and the sanitizers' own checks want descriptors too.)
TEST(AppLauncherTest, AnApplicationIsReapedWhenTheMainLoopHasNoPidfdOfIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Refusal refusals[] = {
      {"no pidfd", SYS_pidfd_open, -1},
      {"no copy of the pidfd for the main loop", SYS_fcntl, F_DUPFD_CLOEXEC},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    EXPECT_EXIT(launchAndWaitForTheReaping(refusal), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
