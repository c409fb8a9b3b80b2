#include "platform/app/ControlServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlRequest.h"
#include "platform/json/Json.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Value;
using plat::ValueRef;

constexpr const char* kName = "com.zarvo.test.control";

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `text` and reads one line while the main loop serves the handlers;
// empty when the server closed the connection.
std::string exchange(int fd, const std::string& text) {
  if (!text.empty() && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    return {};
  std::string line;
  bool closed = false;
  plat::testing::runMainUntil(
      [&] {
        char c;
        ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 0) closed = true;
        if (n == 1) line += c;
        return closed || (!line.empty() && line.back() == '\n');
      },
      std::chrono::seconds(30), std::chrono::milliseconds(1));
  return line;
}

class ControlServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::app::ControlServer::registerCommand("echo", [](const ValueRef& args, plat::app::ControlServer::Reply reply) {
      reply(args);
      reply(Value::string("a second answer is ignored"));
    });
    plat::app::ControlServer::registerCommand("fail", [](const ValueRef&, plat::app::ControlServer::Reply reply) {
      reply(plat::invalidArgumentError("no such thing"));
    });
    plat::app::ControlServer::registerCommand("throw", [](const ValueRef&, plat::app::ControlServer::Reply) {
      throw std::runtime_error("the store did not open");
    });
    auto claimed = plat::app::ControlServer::claim(kName);
    ASSERT_TRUE(claimed.ok()) << claimed.status().toString();
    server_ = std::move(*claimed);
    server_->start();
  }

  plat::testing::ScopedPlatformRoot root_;
  std::unique_ptr<plat::app::ControlServer> server_;
};

TEST_F(ControlServerTest, AnswersRequestsInOrderAndSurvivesMalformedLines) {
  struct stat st {};
  ASSERT_EQ(::lstat(server_->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const int fd = connectTo(server_->path());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(fd, "{\"id\":1,\"command\":\"echo\",\"args\":[\"a\",2]}\n"),
            "{\"id\":1,\"ok\":true,\"result\":[\"a\",2]}\n");
  EXPECT_EQ(exchange(fd, "not json\n").rfind("{\"error\":\"not JSON", 0), 0u);
  EXPECT_EQ(exchange(fd, "{\"id\":\"x\",\"command\":\"nope\"}\n"),
            "{\"error\":\"unknown command \\\"nope\\\"\",\"id\":\"x\",\"ok\":false}\n");
  EXPECT_EQ(exchange(fd, "{\"id\":3,\"command\":\"fail\"}\n"),
            "{\"error\":\"no such thing\",\"id\":3,\"ok\":false}\n");
  EXPECT_EQ(exchange(fd, "{\"id\":5,\"command\":\"throw\"}\n"),
            "{\"error\":\"the command failed: the store did not open\",\"id\":5,\"ok\":false}\n");
  // Still served after the errors.
  EXPECT_EQ(exchange(fd, "{\"id\":4,\"command\":\"echo\"}\n"), "{\"id\":4,\"ok\":true,\"result\":[]}\n");
  ::close(fd);
}

TEST_F(ControlServerTest, ALineOverTheCapClosesTheConnection) {
  const int fd = connectTo(server_->path());
  ASSERT_GE(fd, 0);
  const std::string huge(plat::app::ControlRequest::kMaxLineBytes + 10, 'x');
  EXPECT_EQ(exchange(fd, huge), "");
  ::close(fd);
  // Other connections are served.
  const int other = connectTo(server_->path());
  EXPECT_EQ(exchange(other, "{\"id\":1,\"command\":\"echo\"}\n"), "{\"id\":1,\"ok\":true,\"result\":[]}\n");
  ::close(other);
}

TEST_F(ControlServerTest, APeerOfAnotherUidIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another uid";
  const std::string path = server_->path();
  // The socket's mode already keeps other users out; open it (and the
  // folders above it) so that the server's own check of the peer refuses.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(root_.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_.root() + "/run").c_str(), 0755), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    const int fd = connectTo(path);
    if (fd < 0) _exit(3);
    const char request[] = "{\"id\":1,\"command\":\"echo\"}\n";
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) _exit(0);
    char c;
    // Refused: closed without an answer.
    _exit(::read(fd, &c, 1) == 0 || errno == ECONNRESET ? 0 : 4);
  }
  int status = -1;
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                          std::chrono::seconds(30)));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ControlServerTest, ASecondInstanceIsRefusedAndADeadSocketIsReplaced) {
  auto second = plat::app::ControlServer::claim(kName);
  EXPECT_EQ(second.status().code(), plat::StatusCode::kAlreadyExists);

  // The client side of the same socket.
  auto echoed = plat::StatusOr<ValueRef>(plat::unknownError("not run"));
  std::atomic<bool> answered{false};
  std::thread client([&] {
    echoed = plat::app::ControlClient::send(kName, "echo", {"one"});
    answered = true;
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answered.load(); }, std::chrono::seconds(30)));
  client.join();
  ASSERT_TRUE(echoed.ok()) << echoed.status().message();
  std::string text;
  ASSERT_TRUE(plat::json::write(**echoed, text));
  EXPECT_EQ(text, "[\"one\"]");

  server_->stop();
  server_.reset();
  EXPECT_EQ(plat::app::ControlClient::send(kName, "echo", {}).status().code(), plat::StatusCode::kUnavailable);

  // A socket file left behind by a killed instance, that nobody answers on.
  const std::string path = root_.root() + "/run/" + kName;
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ::close(dead);
  auto replaced = plat::app::ControlServer::claim(kName);
  ASSERT_TRUE(replaced.ok()) << replaced.status().toString();
}

TEST_F(ControlServerTest, TheClientFailsWhenItsResultCannotBeWritten) {
  struct Case {
    const char* output;
    int status;
  };
  for (const Case& c : {Case{"/dev/null", 0}, Case{"/dev/full", 1}}) {
    SCOPED_TRACE(c.output);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int out = ::open(c.output, O_WRONLY);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(99);
      char program[] = "app", command[] = "--echo", arg[] = "one";
      char* argv[] = {program, command, arg, nullptr};
      ::_exit(plat::app::ControlClient::run(kName, 3, argv));
    }
    int status = 0;
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                            std::chrono::seconds(30)));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

}  // namespace
