/*
 * Exercises alerts end to end through real files: a test shows an alert, puts an answer in the
 * folder with writeAnswer, by hand or through the gx-alert tool, and turns the main run loop until
 * the callback has run or a refusal has been logged. Nothing is delivered while the loop stands
 * still, so checks on answers_ come after runMainUntil or settle, while checks on the folder after
 * a direct call can follow at once. Two tests run their body in a death-test child, because they
 * use up descriptors and report through the exit code. The last two suites need neither folder nor
 * loop and check the text and property-list functions alone.
 */
#include "platform/alert/Alert.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/alert/testing/AlertFixture.h"
#include "platform/files/Files.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/RunMainUntil.h"

namespace {

namespace fs = std::filesystem;
using plat::alert::Alert;
using namespace std::chrono_literals;

// GX_BINARY_DIR wins when set. Otherwise the path is worked out from the running binary:
// /b/platform/alert/test gives /b/platform/alert/../../tools/gx-alert/gx-alert, which
// lexically_normal turns into /b/tools/gx-alert/gx-alert without touching the disk.
std::string toolPath() {
  if (const char* dir = std::getenv("GX_BINARY_DIR")) return std::string(dir) + "/tools/gx-alert/gx-alert";
  // Run by hand from the build folder: <build>/platform/alert/<this test>.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../tools/gx-alert/gx-alert").lexically_normal();
}

struct ToolResult {
  // Stays -1 when no pipe could be made or the tool was ended by a signal; 127 means that execv
  // failed. Neither can be mistaken for the tool's own codes checked here, 0 to 2.
  int status = -1;
  std::string out;
};

// Runs gx-alert with an argument vector (no shell), capturing stdout, or
// with stdout on `stdoutPath` when given.
ToolResult runTool(const std::vector<std::string>& args, const char* stdoutPath = nullptr) {
  ToolResult result;
  const std::string tool = toolPath();
  int pipefd[2];
  if (pipe(pipefd) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // With stdoutPath the pipe stays unused, so the parent reads end of file as soon as the
    // child's copies are closed, and out stays empty.
    dup2(stdoutPath ? open(stdoutPath, O_WRONLY) : pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    // execv wants pointers to mutable char but does not write through them, so the casts are
    // harmless; the strings belong to tool and args, which live until the exec. The list must end
    // in a null pointer.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    // _exit and not exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered output a second time.
    _exit(127);
  }
  // The parent has to drop its own write end first, or the read below would never see end of file
  // and the test would hang.
  close(pipefd[1]);
  char buffer[4096];
  // Output is drained before waitpid. The other way round, a tool that prints more than the pipe
  // holds would block on its write while the parent waits for it to end.
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The alert most tests show. It has an alternate and an other button but no default one, which the
// tool test relies on when it expects the answer "default" to be refused.
Alert::Options permissionOptions() {
  Alert::Options o;
  o.header = "Allow \"Maps\" to use your location?";
  o.message = "To show where you are.";
  o.alternateButton = "Don't Allow";
  o.otherButton = "OK";
  o.noDefaultButton = true;
  o.pendingDuringSetup = true;
  return o;
}

class AlertTest : public plat::testing::AlertFixture {
 protected:
  void SetUp() override {
    // Comes before the base SetUp and the test body, so that no alert is created under another
    // setting; these tests look for files and would find none for a notification.
    setenv("PLATFORM_ALERTS", "files", 1);  // never a desktop notification, even on a developer desktop
    AlertFixture::SetUp();
  }

  std::string folder() const { return root_.path("/run/alerts"); }
  // Follows the naming scheme of the alerts folder, so that tests can plant or look for files
  // without asking the code under test: alert 42-1 has <root>/run/alerts/42-1.answer beside
  // 42-1.plist.
  std::string answerPath(const Alert& a) const { return folder() + "/" + a.identifier() + ".answer"; }
  std::string alertPath(const Alert& a) const { return folder() + "/" + a.identifier() + ".plist"; }

  // Lets the main loop run long enough for a watch event to be handled.
  static void settle() { plat::RunLoop::main().runFor(50ms); }

};

TEST_F(AlertTest, PendingFileHoldsTheTextsInAPrivateFolder) {
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  struct stat st {};
  // lstat and not stat, so that a symbolic link to a directory would fail the S_ISDIR check
  // instead of passing as its target.
  ASSERT_EQ(lstat(folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(alertPath(*alert).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The listing parses the file from disk, so the comparisons below check the whole round trip of
  // encoding and decoding, not the options held in memory.
  auto pending = plat::alert::listPendingAlerts();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].identifier, alert->identifier());
  EXPECT_EQ(pending[0].options.header, permissionOptions().header);
  EXPECT_EQ(pending[0].options.message, permissionOptions().message);
  EXPECT_EQ(pending[0].options.alternateButton, "Don't Allow");
  EXPECT_EQ(pending[0].options.otherButton, "OK");
  EXPECT_TRUE(pending[0].options.noDefaultButton);
  EXPECT_TRUE(pending[0].options.pendingDuringSetup);
  EXPECT_EQ(pending[0].pid, getpid());
}

TEST_F(AlertTest, AnswerReachesTheSourceOnceAndRemovesTheFiles) {
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  std::string error;
  ASSERT_TRUE(plat::alert::writeAnswer(alert->identifier(), plat::alert::kResponseAlternate, error)) << error;
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !answers_.empty(); }));
  // The loop goes on after the first answer, so that a callback wrongly run twice would show up as
  // a second element in answers_.
  settle();
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseAlternate});
  EXPECT_FALSE(alert->isPending());
  EXPECT_EQ(alert->response(), plat::alert::kResponseAlternate);
  EXPECT_FALSE(fs::exists(alertPath(*alert)));
  EXPECT_FALSE(fs::exists(answerPath(*alert)));
  // The alert is no longer pending: a second answer is refused.
  EXPECT_FALSE(plat::alert::writeAnswer(alert->identifier(), plat::alert::kResponseOther, error));
}

// An answer is written only for a response a dialog can give, and only for
// the alert its file says it is; a refused one leaves no answer file.
TEST_F(AlertTest, AnAnswerOutOfRangeOrForAFileOfAnotherAlertIsRefused) {
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  // One more digit keeps the form of an identifier, for example 42-1 becomes 42-10. The copied
  // file still says 42-1 inside, so it is this mismatch that gets the answer refused, not the
  // name.
  const std::string copy = alert->identifier() + "0";
  fs::copy_file(alertPath(*alert), folder() + "/" + copy + ".plist");
  struct Case {
    std::string identifier;
    unsigned long response;
    const char* says;
  };
  // Masking instead of a range check would let both numbers through: 4 & 3 is 0, the default
  // button, and ~0ul & 3 is 3, a cancel. The refusal has to look at the full value.
  const Case cases[] = {
      {alert->identifier(), plat::alert::kResponseCancel + 1, "invalid response"},
      {alert->identifier(), ~0ul, "invalid response"},
      {copy, plat::alert::kResponseOther, "unreadable"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(plat::alert::writeAnswer(c.identifier, c.response, error)) << c.identifier << " " << c.response;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(folder() + "/" + c.identifier + ".answer")) << c.identifier;
  }
  EXPECT_TRUE(alert->isPending());
}

TEST_F(AlertTest, AnswerBeforeTheSourceIsKeptForIt) {
  auto alert = Alert::create(permissionOptions());
  ASSERT_TRUE(alert);
  std::string error;
  // Cancel is an answer like the others here: it can be written, it ends the pending state and it
  // reaches the callback. That differs from calling cancel(), after which no callback follows.
  ASSERT_TRUE(plat::alert::writeAnswer(alert->identifier(), plat::alert::kResponseCancel, error)) << error;
  // The alert stops being pending although nobody listens yet, which shows that the answer was
  // taken in and its value kept before the source is made.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !alert->isPending(); }));
  auto source = alert->createRunLoopSource([this](Alert&, unsigned long flags) { answers_.push_back(flags); });
  ASSERT_TRUE(source);
  EXPECT_FALSE(alert->createRunLoopSource([](Alert&, unsigned long) {}));  // one source per alert
  plat::RunLoop::main().addSource(source);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseCancel});
}

TEST_F(AlertTest, CancelWithdrawsTheAlertWithoutACallback) {
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  const std::string id = alert->identifier();
  alert->cancel();
  // Checked without turning the loop, since cancel() has to remove the file before it returns.
  EXPECT_FALSE(fs::exists(alertPath(*alert)));
  std::string error;
  EXPECT_FALSE(plat::alert::writeAnswer(id, plat::alert::kResponseOther, error));
  EXPECT_NE(error.find("no pending alert"), std::string::npos) << error;
  // Releasing the last reference of a pending alert withdraws it too.
  auto other = show(permissionOptions());
  ASSERT_TRUE(other);
  const std::string otherPath = alertPath(*other);
  // This must be the last reference for the destructor to run here, so the check also depends on
  // show() keeping none of its own.
  other.reset();
  EXPECT_FALSE(fs::exists(otherPath));
  // Gives a callback that should not come the time to come; without it the empty answers_ below
  // would prove nothing.
  settle();
  EXPECT_TRUE(answers_.empty());
}

// Answer files that do not come from this uid as a plain file, or are not a
// valid answer, are logged and removed; the alert stays pending and a proper
// answer still works afterwards.
TEST_F(AlertTest, ForeignOrMalformedAnswersAreIgnored) {
  struct Case {
    const char* name;
    // Puts the bad answer at `path` for the alert `id`. Both are known only once the alert of that
    // round exists, hence a function and not ready-made bytes.
    std::function<void(const std::string& path, const std::string& id)> plant;
    const char* logPart;
  };
  // Inside the test's root but not in the alerts folder, so the link cases point at a file that
  // the watcher has no business with.
  const std::string outside = root_.path("/elsewhere.answer");
  // Correct in each respect for the given identifier, with response 2. In the link and
  // foreign-owner cases nothing but the kind or owner of the file is wrong, so an answer that got
  // through would show in answers_.
  auto validAnswer = [](const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Identifier</key><string>" +
           id + "</string><key>Response</key><integer>2</integer></dict></plist>\n";
  };
  auto writeFile = [](const std::string& path, const std::string& bytes) {
    // A failed ASSERT returns from this lambda only; the planting code that called it carries on.
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0600).ok());
  };
  std::vector<Case> cases = {
      {"symlink made in place",
       [&](const std::string& path, const std::string& id) {
         writeFile(outside, validAnswer(id));
         ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
       },
       "symbolic link"},
      {"symlink renamed into place",
       [&](const std::string& path, const std::string& id) {
         writeFile(outside, validAnswer(id));
         // A rename reaches inotify as a move and not as a create, so this case arrives by a
         // different event from the one above. The link is made under a name that does not end in
         // .answer.
         const std::string temp = path + ".tmp";
         ASSERT_EQ(symlink(outside.c_str(), temp.c_str()), 0);
         ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
       },
       "symbolic link"},
      {"hard link", [&](const std::string& path, const std::string& id) {
         // A hard link is a regular file with the right owner and valid bytes, and O_NOFOLLOW does
         // not stop it. Only its link count of 2 gives it away.
         writeFile(outside, validAnswer(id));
         ASSERT_EQ(link(outside.c_str(), path.c_str()), 0);
       },
       "more than one link"},
      {"not a property list", [&](const std::string& path, const std::string&) { writeFile(path, "other\n"); },
       "not a property list"},
      {"answer for another alert",
       [&](const std::string& path, const std::string&) { writeFile(path, validAnswer("1-999999")); },
       "another alert"},
      {"response out of range",
       [&](const std::string& path, const std::string& id) {
         std::string bytes = validAnswer(id);
         // The 10 characters replaced are the 9 of the opening tag and the digit 2. The new value
         // 7 would become 3 if it were masked to two bits, so it must be refused by range.
         bytes.replace(bytes.find("<integer>2"), 10, "<integer>7");
         writeFile(path, bytes);
       },
       "invalid response"},
  };
  // Giving a file to another uid takes root, so the case is left out for other users.
  if (geteuid() == 0) {
    cases.push_back({"owned by another uid",
                     [&](const std::string& path, const std::string& id) {
                       // The owner is changed under the temporary name; the rename then shows the
                       // watcher a file that is already foreign. Written in place, it could be
                       // read and accepted before the chown.
                       const std::string temp = path + ".tmp";
                       writeFile(temp, validAnswer(id));
                       ASSERT_EQ(chown(temp.c_str(), 12345, 12345), 0);
                       ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
                     },
                     "belongs to uid 12345"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts with no answers and an empty log, because a line left by an earlier case,
    // such as "symbolic link", would end the wait below too soon.
    answers_.clear();
    forgetLog();
    auto alert = show(permissionOptions());
    ASSERT_TRUE(alert);
    c.plant(answerPath(*alert), alert->identifier());
    // The log line is the sign that the watcher has dealt with the file; before it, "still
    // pending" would hold simply because nothing had happened yet.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return logged(c.logPart); }));
    EXPECT_TRUE(logged("ignoring answer file"));
    settle();
    EXPECT_TRUE(alert->isPending());
    EXPECT_TRUE(answers_.empty());
    // symlink_status looks at the name itself. Plain exists() follows links and would report a
    // leftover dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(answerPath(*alert))));
    if (fs::exists(outside)) {
      EXPECT_TRUE(fs::exists(outside));  // a link's target is never touched
      fs::remove(outside);
    }
    std::string error;
    // A real answer goes to the same path as the refused file, which shows that the refusal left
    // the alert, its watch and the name usable.
    ASSERT_TRUE(plat::alert::writeAnswer(alert->identifier(), plat::alert::kResponseOther, error)) << error;
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return !answers_.empty(); }));
    EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseOther});
  }
}

TEST_F(AlertTest, UnsafeFolderIsRefused) {
  const std::string folder = this->folder();
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const std::vector<Case> cases = {
      {"open to others",
       [&] {
         fs::create_directories(folder);
         // The mode is set by chmod because the one given at creation is cut by the umask: with
         // 022 the folder would end up 0755 and not 0777.
         chmod(folder.c_str(), 0777);
       }},
      {"a symbolic link",
       [&] {
         fs::create_directories(root_.path("/target"));
         // The target gets the mode that a proper folder has, so the link itself is the only
         // reason left to refuse.
         chmod(root_.path("/target").c_str(), 0700);
         fs::create_directories(root_.path("/run"));
         fs::create_directory_symlink(root_.path("/target"), folder);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link and not what it points to, so the target has to be removed
    // separately to give the next case a clean start.
    fs::remove_all(root_.path("/run"));
    fs::remove_all(root_.path("/target"));
    c.prepare();
    EXPECT_FALSE(Alert::create(permissionOptions()));
    std::string error;
    EXPECT_FALSE(plat::alert::writeAnswer("1-1", plat::alert::kResponseOther, error));
    EXPECT_TRUE(plat::alert::listPendingAlerts().empty());
  }
}

// Exit codes of the child below: 0 refused, then shown and answered once
// descriptors are back; others say what failed.
[[noreturn]] void showWithoutADescriptorForTheLoopThenWithOne() {
  // Once with descriptors first: the sanitizers' type checks need one the
  // first time they meet a type. (Not by showing an alert: the folder's
  // watch is made once for the process.)
  int fds[2];
  if (pipe(fds) != 0) std::_Exit(2);
  // A watch is created, added and taken off again while descriptors are plentiful, so the starved
  // attempt below fails for want of a descriptor and not on something done for the first time.
  auto warm = plat::RunLoopFdWatch::create(fds[0], plat::RunLoopFdWatch::kRead, [] {});
  plat::RunLoop::main().addFdWatch(warm);
  warm->invalidate();
  plat::RunLoop::main().removeFdWatch(warm);
  // Built through the constructor and not create(), which would set up the folder's watch and so
  // spoil the condition under test.
  std::make_shared<Alert>("0-0", permissionOptions()).reset();
  plat::syslog::write(plat::syslog::kError, "alert: a line before the limit\n");
  std::shared_ptr<Alert> refused;
  if (!plat::testing::withOneFreeDescriptor([&] { refused = Alert::create(permissionOptions()); })) std::_Exit(2);
  if (refused) std::_Exit(3);
  // The same call has to succeed once descriptors are back, so a failed attempt must not be
  // remembered as the one watch of the process.
  auto alert = Alert::create(permissionOptions());
  if (!alert) std::_Exit(4);
  bool answered = false;
  auto source = alert->createRunLoopSource([&](Alert&, unsigned long) { answered = true; });
  plat::RunLoop::main().addSource(source);
  std::string error;
  if (!plat::alert::writeAnswer(alert->identifier(), plat::alert::kResponseOther, error)) std::_Exit(5);
  // The answer must really arrive: an alert that is created but whose folder is not watched ends
  // in 6, not 0.
  std::_Exit(plat::testing::runMainUntil([&] { return answered; }) ? 0 : 6);
}

// Out of descriptors for the main loop's copy of the folder's watch, no
// answer could reach the alert: there is none. The watch is made once for
// the process, so a fresh one (a death test's child) meets it.
TEST_F(AlertTest, NoAlertWhenTheMainLoopCannotWatchForItsAnswer) {
  // The threadsafe style starts the test binary anew for the child and runs just this test in it,
  // so no folder watch is inherited from alerts that earlier tests showed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(showWithoutADescriptorForTheLoopThenWithOne(), ::testing::ExitedWithCode(0), "");
}

// Exit codes of the child below: 0 no source while out of descriptors, then
// one that hears the answer; others say what failed.
[[noreturn]] void sourceWithoutADescriptorThenWithOne() {
  // Once with descriptors first, for the sanitizers' type checks and the log.
  plat::RunLoopSource::create([] {}).reset();
  plat::syslog::write(plat::syslog::kError, "alert: a line before the limit\n");
  // Shown while descriptors are free, so that only the making of the source is starved.
  auto alert = Alert::create(permissionOptions());
  if (!alert) std::_Exit(2);
  std::shared_ptr<plat::RunLoopSource> refused;
  // This callback belongs to the refused attempt. Should it be kept and run on the answer, the
  // child ends with 7.
  if (!plat::testing::withNoFreeDescriptors(
          [&] { refused = alert->createRunLoopSource([](Alert&, unsigned long) { std::_Exit(7); }); }))
    std::_Exit(2);
  if (refused) std::_Exit(3);
  bool answered = false;
  // A refused attempt must not use up the alert's single source. After a successful call the next
  // one returns nullptr, but after this failure it has to work.
  auto source = alert->createRunLoopSource([&](Alert&, unsigned long) { answered = true; });
  if (!source) std::_Exit(4);
  plat::RunLoop::main().addSource(source);
  std::string error;
  if (!plat::alert::writeAnswer(alert->identifier(), plat::alert::kResponseOther, error)) std::_Exit(5);
  std::_Exit(plat::testing::runMainUntil([&] { return answered; }) ? 0 : 6);
}

// Out of descriptors for the source's eventfd, the answer could not be
// signalled: there is no source, and the alert can be given one later.
TEST_F(AlertTest, NoSourceWhenItCannotBeSignalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sourceWithoutADescriptorThenWithOne(), ::testing::ExitedWithCode(0), "");
}

// A pending alert file whose Created is NaN (a damaged file) must not upset
// the listing's order: it counts as made at time 0, the others stay oldest
// first.
TEST_F(AlertTest, NaNCreatedTimeKeepsTheListingOrdered) {
  fs::create_directories(root_.path("/run"));
  // The folder is made by hand because no alert has been created yet. It needs 0700 from the
  // start, since a folder open to others is refused and the listing would be empty.
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  const double nan = std::nan("");
  // NaN compares false with everything, so a plain less-than on these values is no valid ordering
  // for std::sort, whose behaviour is then undefined.
  const double created[] = {3, nan, 1, 2, 5, nan, 4};
  for (size_t i = 0; i < std::size(created); ++i) {
    plat::alert::PendingAlert pending;
    pending.identifier = "1-" + std::to_string(i + 1);
    // The pid stays 0, which counts as unknown, so the listing does not drop these files as those
    // of an ended process.
    pending.created = created[i];
    const std::vector<uint8_t> bytes = plat::alert::encodePendingAlert(pending);
    ASSERT_TRUE(plat::files::writeAtomically(folder() + "/" + pending.identifier + ".plist", bytes.data(),
                                             bytes.size(), 0600)
                    .ok());
  }
  std::vector<std::string> order;
  for (const auto& alert : plat::alert::listPendingAlerts()) {
    EXPECT_FALSE(std::isnan(alert.created)) << alert.identifier;
    order.push_back(alert.identifier);
  }
  // By identifier the times are 1-1: 3, 1-2: 0 for NaN, 1-3: 1, 1-4: 2, 1-5: 5, 1-6: 0 for NaN,
  // 1-7: 4. Sorted, the two zeros come first, 1-2 ahead of 1-6, and 1-5 is last.
  EXPECT_EQ(order, (std::vector<std::string>{"1-2", "1-6", "1-3", "1-4", "1-1", "1-7", "1-5"}));
}

TEST_F(AlertTest, AlertOfAnEndedProcessIsGoneAndCannotBeAnswered) {
  fs::create_directories(root_.path("/run"));
  ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Reaping matters: until waitpid returns, the ended child is a zombie whose pid still exists and
  // would pass for a running process.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  // Pids of this process, of an ended one and none at all (kept: nobody can tell).
  const std::pair<std::string, int64_t> files[] = {
      {"1-1", getpid()}, {std::to_string(ended) + "-1", ended}, {"1-2", 0}};
  // The Pid in the file decides, not the number in the name: 1-1 carries the pid of this test, so
  // it counts as alive whatever process 1 is.
  for (const auto& [identifier, pid] : files) {
    plat::alert::PendingAlert pending;
    pending.identifier = identifier;
    pending.pid = pid;
    pending.options = permissionOptions();
    const std::vector<uint8_t> bytes = plat::alert::encodePendingAlert(pending);
    ASSERT_TRUE(plat::files::writeAtomically(folder() + "/" + identifier + ".plist", bytes.data(), bytes.size(), 0600)
                    .ok());
  }
  const std::string stale = std::to_string(ended) + "-1";
  std::string error;
  EXPECT_FALSE(plat::alert::writeAnswer(stale, plat::alert::kResponseOther, error));
  EXPECT_NE(error.find("no pending alert " + stale), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder() + "/" + stale + ".plist"));
  EXPECT_FALSE(fs::exists(folder() + "/" + stale + ".answer"));

  // Listing drops and removes one that is still there.
  const std::vector<uint8_t> bytes = [&] {
    // The refused answer above has already removed this file, so it is written once more to let
    // the listing meet it on its own.
    plat::alert::PendingAlert pending;
    pending.identifier = stale;
    pending.pid = ended;
    return plat::alert::encodePendingAlert(pending);
  }();
  ASSERT_TRUE(plat::files::writeAtomically(folder() + "/" + stale + ".plist", bytes.data(), bytes.size(), 0600).ok());
  std::vector<std::string> listed;
  for (const auto& alert : plat::alert::listPendingAlerts()) listed.push_back(alert.identifier);
  // All three files have Created 0, so their order is not what is tested here; sorting keeps the
  // comparison independent of it.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"1-1", "1-2"}));
  EXPECT_FALSE(fs::exists(folder() + "/" + stale + ".plist"));
  EXPECT_TRUE(plat::alert::writeAnswer("1-1", plat::alert::kResponseOther, error)) << error;
}

TEST_F(AlertTest, ToolListsEscapedTextsAndAnswersWithExistingButtonsOnly) {
  ASSERT_TRUE(fs::exists(toolPath())) << "gx-alert is not built at " << toolPath();
  Alert::Options options = permissionOptions();
  // Holds printf conversions, a line break and a terminal escape. Used as a format, printed raw or
  // split over lines, the text would not match the single escaped line expected below.
  options.header = "Allow \"%s%n\" to\nuse \x1b[31myour location?";
  options.message = "tab\there \xe2\x80\xae backwards";
  auto alert = show(options);
  ASSERT_TRUE(alert);

  ToolResult listed = runTool({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find(alert->identifier() + "\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  header: Allow \"%s%n\" to\\nuse \\x1b[31myour location?\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("  message: tab\\there \\xe2\\x80\\xae backwards\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  alternate: Don't Allow\n"), std::string::npos);
  EXPECT_NE(listed.out.find("  other: OK\n"), std::string::npos);
  EXPECT_EQ(listed.out.find("  default:"), std::string::npos);  // the alert has no default button
  // Each write to /dev/full fails with ENOSPC. As output is usually buffered, the error may show
  // only at the final flush, so the tool has to check that too.
  EXPECT_EQ(runTool({"list"}, "/dev/full").status, 1);  // a list that cannot be written is no success

  // Exit code 1 stands for an answer that is refused: a button the alert lacks, an alert that does
  // not exist, an identifier of the wrong form. A word that names no response at all gives 2.
  EXPECT_EQ(runTool({"answer", alert->identifier(), "default"}).status, 1);
  EXPECT_EQ(runTool({"answer", "1-999999", "other"}).status, 1);
  EXPECT_EQ(runTool({"answer", "../../etc/x", "other"}).status, 1);
  EXPECT_EQ(runTool({"answer", alert->identifier(), "maybe"}).status, 2);
  settle();
  EXPECT_TRUE(alert->isPending());

  EXPECT_EQ(runTool({"answer", alert->identifier(), "other"}).status, 0);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseOther});
  EXPECT_EQ(runTool({"list"}).out, "");
}

TEST(AlertTexts, EscapeForDisplay) {
  // Two spellings matter. The text with a NUL gives its length, 5, or the string would end at the
  // NUL. The C1 case is split into two literals because a hex escape takes every hex digit after
  // it, so the 1 would join \x9b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"a\\b", "a\\\\b"},
      {"line\nbreak\r", "line\\nbreak\\r"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J", "\\x1b[2J"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},        // UTF-8 kept
      {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},     // C1 control
      {"\xe2\x80\xae", "\\xe2\\x80\\xae"},   // right-to-left override
      {"bad \xff\xc3", "bad \\xff\\xc3"},    // not UTF-8
      {"%s%n", "%s%n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plat::alert::escapeForDisplay(in), out) << in;
}

TEST(AlertFiles, DecodeAnswerChecksKindsAndRange) {
  // Wraps the body in a plist and decodes it as an answer to alert 7-1, so each case differs only
  // in what the dictionary holds.
  auto decode = [](const std::string& body, std::string& error) {
    const std::string bytes = "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
    return plat::alert::decodeAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "7-1", error);
  };
  // The kind counts as well as the value: 1.0 and true could both be converted to 1 but are
  // refused. -1 must be caught before it becomes unsigned, where its low two bits would read as 3,
  // a cancel.
  const std::vector<std::pair<std::string, std::optional<unsigned long>>> cases = {
      {"<dict><key>Identifier</key><string>7-1</string><key>Response</key><integer>0</integer></dict>", 0},
      {"<dict><key>Identifier</key><string>7-1</string><key>Response</key><integer>3</integer></dict>", 3},
      {"<dict><key>Identifier</key><string>7-1</string><key>Response</key><integer>-1</integer></dict>", {}},
      {"<dict><key>Identifier</key><string>7-1</string><key>Response</key><real>1.0</real></dict>", {}},
      {"<dict><key>Identifier</key><string>7-1</string><key>Response</key><true/></dict>", {}},
      {"<dict><key>Identifier</key><string>7-2</string><key>Response</key><integer>1</integer></dict>", {}},
      {"<dict><key>Response</key><integer>1</integer></dict>", {}},
      {"<array><integer>1</integer></array>", {}},
  };
  for (const auto& [body, expected] : cases) {
    std::string error;
    EXPECT_EQ(decode(body, error), expected) << body;
    // The message is looked at only for refusals, where the caller depends on it to say what was
    // wrong.
    if (!expected) {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
