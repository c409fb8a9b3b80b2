/*
 * Checks how the client completes answer-alert's arguments, using an AlertCenter of the fixture's
 * own and no socket. A pseudo-terminal plays the user's terminal where a password is typed;
 * elsewhere a path that cannot be opened shows whether the terminal was needed.
 */
#include "platform/ui/AlertCommands.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/AlertCenter.h"

namespace plat::ui {
namespace {

using Args = std::vector<std::string>;

// What the terminal's other side has been shown, read until it ends with
// `until` (or 30 s pass).
std::string readShown(int master, const std::string& until) {
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each poll waits at most 100 ms, so the deadline is checked even when nothing arrives.
  while (std::chrono::steady_clock::now() < deadline &&
         (shown.size() < until.size() || shown.compare(shown.size() - until.size(), until.size(), until) != 0)) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  return shown;
}

class AlertCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Action 0 cancels and action 1 signs in; the first field is plain and the second secure,
    // which the expected argument lists below rely on.
    id = std::to_string(center.present(Alert{"Sign In", "", {{"Cancel", AlertAction::Style::kCancel}, {"Sign In"}},
                                             {{"Account", false}, {"Password", true}}},
                                       nullptr));
  }
  AlertCenter center;
  std::string id;
};

TEST_F(AlertCommandsTest, ASecureFieldIsTypedAtTheTerminalWithoutEcho) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);

  StatusOr<Args> answered = unknownError("not run");
  // answerArguments blocks until a line is typed, so it runs on its own thread while this one
  // plays the user.
  std::thread client([&] { answered = AlertCommands::answerArguments(center.list(), {id, "1", "me"}, terminal); });
  // The prompt is written after echo is turned off. Typing before it appears could let the
  // terminal echo the password and fail the last check.
  EXPECT_NE(readShown(master, "Password: ").find("Password: "), std::string::npos);
  ASSERT_EQ(::write(master, "s3cret\n", 7), 7);
  client.join();
  // Reads up to the newline that readSecretLine writes after the input; an echoed password would
  // stand before it.
  const std::string after = readShown(master, "\n");
  ::close(master);

  ASSERT_TRUE(answered.ok()) << answered.status().message();
  // `answered` is read only after the join, when the client thread no longer writes it.
  EXPECT_EQ(*answered, (Args{id, "1", "me", "s3cret"}));
  EXPECT_EQ(after.find("s3cret"), std::string::npos) << after;
}

TEST_F(AlertCommandsTest, WhatIsAskedOfTheCommandLineAndTheTerminal) {
  const std::string noTerminal = "/nonexistent/tty";
  // A cancel action asks for nothing.
  auto cancelled = AlertCommands::answerArguments(center.list(), {id, "0"}, noTerminal);
  ASSERT_TRUE(cancelled.ok());
  // The secure field is sent empty without a prompt, and the plain one before it is kept as an
  // empty string to hold its place.
  EXPECT_EQ(*cancelled, (Args{id, "0", "", ""}));
  // A password never comes from the command line.
  EXPECT_EQ(AlertCommands::answerArguments(center.list(), {id, "1", "me", "pw"}, noTerminal).status().code(),
            StatusCode::kInvalidArgument);
  // Without a terminal to type it at, nothing is sent.
  EXPECT_EQ(AlertCommands::answerArguments(center.list(), {id, "1", "me"}, noTerminal).status().code(),
            StatusCode::kFailedPrecondition);
  // No such alert: the application answers for it.
  auto unknown = AlertCommands::answerArguments(center.list(), {"999", "1", "x"}, noTerminal);
  ASSERT_TRUE(unknown.ok());
  // ID 999 matches nothing in the list, so the arguments come back unchanged.
  EXPECT_EQ(*unknown, (Args{"999", "1", "x"}));
}

}  // namespace
}  // namespace plat::ui
