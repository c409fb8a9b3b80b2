/*
 * Drives the control socket end to end in a temporary root, with raw sockets or ControlClient on
 * the far side, and checks the reply lines of ControlRequest directly. Command handlers run on the
 * main queue, so a test that expects an answer keeps the main loop turning with runMainUntil(),
 * and a blocking client goes into a thread or a forked child. serveOnceAs() takes the server's
 * place where the client must meet an instance of another user. Cases that change uid run only as
 * root.
 */
#include "platform/app/ControlServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlRequest.h"
#include "platform/ipc/StreamListener.h"
#include "platform/json/Json.h"
#include "platform/paths/Paths.h"
#include "platform/testing/Eventually.h"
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
std::string readAll(int fd) {
  // Reads to the end of the stream, so it returns only when every copy of a pipe's write end is
  // closed, the caller's own included.
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// Polls with MSG_DONTWAIT, since a blocking read would stop the main loop that has to run the
// handler. Reading one byte at a time takes nothing beyond the line end, so the next call starts
// on the next reply.
std::string exchange(int fd, const std::string& text) {
  if (!text.empty() && ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    return {};
  std::string line;
  bool closed = false;
  plat::testing::runMainUntil(
      [&] {
        char c;
        ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
        // Zero is the peer's close. A negative result, such as EAGAIN when nothing has arrived,
        // just waits for the next turn.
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
    // If the second answer got through, the next exchange on the connection would read it in place
    // of its own reply.
    plat::app::ControlServer::registerCommand("echo", [](const ValueRef& args, plat::app::ControlServer::Reply reply) {
      reply(args);
      reply(Value::string("a second answer is ignored"));
    });
    plat::app::ControlServer::registerCommand("fail", [](const ValueRef&, plat::app::ControlServer::Reply reply) {
      reply(plat::invalidArgumentError("no such thing"));
    });
    // Never replies itself: the answer has to come from the catch around the handler.
    plat::app::ControlServer::registerCommand("throw", [](const ValueRef&, plat::app::ControlServer::Reply) {
      throw std::runtime_error("the store did not open");
    });
    plat::app::ControlServer::registerCommand("throw-other", [](const ValueRef&, plat::app::ControlServer::Reply) {
      throw 42;  // not a std::exception
    });
    auto claimed = plat::app::ControlServer::claim(kName);
    ASSERT_TRUE(claimed.ok()) << claimed.status().toString();
    server_ = std::move(*claimed);
    server_->start();
  }

  // One case connects as another user.
  plat::testing::ScopedPlatformRoot root_{plat::testing::ScopedPlatformRoot::kReachableByOtherUsers};
  // Declared after root_ and so destroyed before it: the server removes its socket while the
  // folder still exists.
  std::unique_ptr<plat::app::ControlServer> server_;
};

// All the lines go over one connection, so a reply out of order, or a close after a bad line,
// would fail the next exchange.
TEST_F(ControlServerTest, AnswersRequestsInOrderAndSurvivesMalformedLines) {
  struct stat st {};
  ASSERT_EQ(::lstat(server_->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const int fd = connectTo(server_->path());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(fd, "{\"id\":1,\"command\":\"echo\",\"args\":[\"a\",2]}\n"),
            "{\"id\":1,\"ok\":true,\"result\":[\"a\",2]}\n");
  // rfind() with position 0 returns 0 only when the text starts with the prefix; the parser's own
  // wording after it is left open.
  EXPECT_EQ(exchange(fd, "not json\n").rfind("{\"error\":\"not JSON", 0), 0u);
  // A line that is not UTF-8 is told why, not that the reply could not say.
  EXPECT_EQ(exchange(fd, "{\"id\":2,\"command\":\"e\xff\"}\n").rfind("{\"error\":\"not JSON", 0), 0u);
  // A text id comes back as text, and the missing args do not keep the request from being decoded.
  EXPECT_EQ(exchange(fd, "{\"id\":\"x\",\"command\":\"nope\"}\n"),
            "{\"error\":\"unknown command \\\"nope\\\"\",\"id\":\"x\",\"ok\":false}\n");
  EXPECT_EQ(exchange(fd, "{\"id\":3,\"command\":\"fail\"}\n"),
            "{\"error\":\"no such thing\",\"id\":3,\"ok\":false}\n");
  EXPECT_EQ(exchange(fd, "{\"id\":5,\"command\":\"throw\"}\n"),
            "{\"error\":\"the command failed: the store did not open\",\"id\":5,\"ok\":false}\n");
  EXPECT_EQ(exchange(fd, "{\"id\":6,\"command\":\"throw-other\"}\n"),
            "{\"error\":\"the command failed\",\"id\":6,\"ok\":false}\n");
  // Still served after the errors.
  EXPECT_EQ(exchange(fd, "{\"id\":4,\"command\":\"echo\"}\n"), "{\"id\":4,\"ok\":true,\"result\":[]}\n");
  ::close(fd);
}

TEST_F(ControlServerTest, ALineOverTheCapClosesTheConnection) {
  const int fd = connectTo(server_->path());
  ASSERT_GE(fd, 0);
  // The server's buffer holds 65,537 bytes. These 65,546 without a line end fill it, the read
  // fails, and the connection closes with no reply.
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
  // The exit code names the step: 2 for changing user, 3 for connecting, 4 for an answer or an
  // unexpected error, 0 for a refusal. _exit() leaves out the exit handlers and static destructors
  // inherited from the test process.
  if (child == 0) {
    // The group goes first, because after setuid() the process no longer has the right to change
    // it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    const int fd = connectTo(path);
    if (fd < 0) _exit(3);
    const char request[] = "{\"id\":1,\"command\":\"echo\"}\n";
    // The server may close the connection before the request is sent, so a failed send is a
    // refusal too.
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) _exit(0);
    char c;
    // Refused: closed without an answer.
    _exit(::read(fd, &c, 1) == 0 || errno == ECONNRESET ? 0 : 4);
  }
  int status = -1;
  // The main loop keeps running while the child is awaited, so a server that did accept this peer
  // would answer it and the child would exit with 4 instead of hanging.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                          std::chrono::seconds(30)));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ControlServerTest, ASecondInstanceIsRefusedAndADeadSocketIsReplaced) {
  // The server claimed in SetUp() is still listening, so this claim finds a live instance.
  auto second = plat::app::ControlServer::claim(kName);
  EXPECT_EQ(second.status().code(), plat::StatusCode::kAlreadyExists);

  // The client side of the same socket.
  auto echoed = plat::StatusOr<ValueRef>(plat::unknownError("not run"));
  std::atomic<bool> answered{false};
  // send() blocks until the reply, and the echo handler needs the main loop, so the two cannot
  // share a thread. echoed is read only after join().
  std::thread client([&] {
    echoed = plat::app::ControlClient::send(kName, "echo", {"one"});
    answered = true;
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answered.load(); }, std::chrono::seconds(30)));
  client.join();
  ASSERT_TRUE(echoed.ok()) << echoed.status().message();
  std::string text;
  // The first star unwraps the StatusOr, the second the ValueRef.
  ASSERT_TRUE(plat::json::write(**echoed, text));
  EXPECT_EQ(text, "[\"one\"]");

  server_->stop();
  // The destructor calls stop() again, so this also covers stopping a server twice.
  server_.reset();
  // Can run on the main thread, because with no instance the connection fails at once and no
  // handler is needed.
  EXPECT_EQ(plat::app::ControlClient::send(kName, "echo", {}).status().code(), plat::StatusCode::kUnavailable);

  // A socket file left behind by a killed instance, that nobody answers on.
  const std::string path = root_.root() + "/run/" + kName;
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  // bind() creates the socket file and close() leaves it behind. With no listener a connection to
  // it is refused, which is how the socket of a killed process looks.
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
  // Each write to /dev/full fails with ENOSPC. Standard output is buffered there, so the failure
  // appears only when run() flushes, after the command itself has succeeded.
  for (const Case& c : {Case{"/dev/null", 0}, Case{"/dev/full", 1}}) {
    SCOPED_TRACE(c.output);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int out = ::open(c.output, O_WRONLY);
      // 99 is not a status run() returns, so a failed setup cannot pass for either expected
      // result.
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(99);
      // Arrays rather than literals, since argv holds pointers to writable characters. The closing
      // null pointer is not part of the count of 3.
      char program[] = "app", command[] = "--echo", arg[] = "one";
      char* argv[] = {program, command, arg, nullptr};
      ::_exit(plat::app::ControlClient::run(kName, 3, argv));
    }
    int status = 0;
    // The child talks to the server in this process, so the main loop must run for its echo to be
    // answered.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                            std::chrono::seconds(30)));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

// A stand-in instance on `path`, in a child process: bound as root, then
// listening as `uid` (a connection's peer is whoever listened). It takes one
// connection, writes to `report` what it received up to the first line end,
// and answers a line with a text result. Only system calls in the child.
pid_t serveOnceAs(uid_t uid, gid_t gid, const std::string& path, int ready, int report) {
  // Filled in before fork(), which leaves the child with nothing but system calls to make.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const pid_t child = ::fork();
  // The parent gets the child's pid, or -1 when fork() failed, which the caller checks.
  if (child != 0) return child;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
  // Has to stand between bind() and listen(): the new user may have no right to create a file in
  // the folder, and the kernel records the peer's uid at listen().
  if (uid != ::geteuid() && (::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
  // The byte on ready says that connections are now queued. Without it the client could come too
  // early and report that no instance is running.
  if (::listen(fd, 1) != 0 || ::write(ready, "r", 1) != 1) ::_exit(4);
  pollfd p{fd, POLLIN, 0};
  const int limit = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(plat::testing::kEventuallyLimit).count());
  // With no limit a client that never connects would leave this process waiting, and the test with
  // it in waitpid().
  if (::poll(&p, 1, limit) != 1) ::_exit(5);
  const int connection = ::accept(fd, nullptr, nullptr);
  if (connection < 0) ::_exit(6);
  char c;
  // A client that closes without sending makes read() return 0. The loop then ends with nothing
  // reported and the exit status is still 0.
  while (::read(connection, &c, 1) == 1) {
    if (::write(report, &c, 1) != 1) ::_exit(7);
    if (c != '\n') continue;
    const char answer[] = "{\"id\":1,\"ok\":true,\"result\":\"served\"}\n";
    // The size less 1 leaves out the literal's closing NUL, which is not part of the line.
    if (::write(connection, answer, sizeof answer - 1) != sizeof answer - 1) ::_exit(8);
    break;
  }
  ::_exit(0);
}

// A result JSON cannot hold is the command's failure, told under the
// request's id, never a line the client cannot read.
TEST(ControlRequestTest, AResultWithNoJsonFormIsAnErrorUnderTheRequestsId) {
  // The array shows that one unwritable element deep inside a result is enough to turn the whole
  // reply into an error.
  const ValueRef results[] = {Value::data(Value::Bytes{1, 2}), Value::date(0), Value::float64(std::nan("")),
                              Value::array({Value::string("a"), Value::date(1)})};
  for (const ValueRef& result : results) {
    EXPECT_EQ(plat::app::ControlRequest::resultReply(Value::int64(7), result),
              "{\"error\":\"the result has no JSON form\",\"id\":7,\"ok\":false}\n");
  }
  // The fallback line must cope with a missing id as well, and writes it as null.
  EXPECT_EQ(plat::app::ControlRequest::resultReply(nullptr, Value::date(0)),
            "{\"error\":\"the result has no JSON form\",\"id\":null,\"ok\":false}\n");
}

TEST(ControlClientTest, SpeaksOnlyToAnInstanceOfItsOwnUser) {
  plat::testing::ScopedPlatformRoot root;
  constexpr const char* kStandIn = "com.zarvo.test.standin.control";
  const std::string path = plat::ipc::StreamListener::socketPath(kStandIn).value();
  // No claim() runs in this test, so the folder for the socket is made here.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::optional<plat::paths::UserIds> nobody = plat::paths::lookupUser("nobody");
  struct Case {
    const char* name;
    bool otherUser;
    int status;
    const char* received;
    const char* output;
  };
  const Case cases[] = {
      {"our own user", false, 0, "{\"args\":[\"x\"],\"command\":\"echo\",\"id\":1}\n", "served\n"},
      {"another user", true, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && (::geteuid() != 0 || !nobody)) {
      GTEST_LOG_(INFO) << "skipped: needs root and the user nobody to serve as another user";
      continue;
    }
    // The previous round leaves its socket file behind, and bind() fails on a path that exists.
    std::filesystem::remove(path);
    int ready[2], report[2], out[2], err[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t server = c.otherUser ? serveOnceAs(nobody->uid, nobody->gid, path, ready[1], report[1])
                                     : serveOnceAs(::geteuid(), ::getegid(), path, ready[1], report[1]);
    ASSERT_GE(server, 0);
    ::close(ready[1]);
    ::close(report[1]);
    char r;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    const pid_t client = ::fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
      // The client runs in a child so that its output streams can be redirected without touching
      // the test's own.
      if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) ::_exit(99);
      char program[] = "app", command[] = "--echo", arg[] = "x";
      char* argv[] = {program, command, arg, nullptr};
      ::_exit(plat::app::ControlClient::run(kStandIn, 3, argv));
    }
    ::close(out[1]);
    ::close(err[1]);
    // Each stream carries a line at most, far less than a pipe holds, so reading them one after
    // another cannot block the children.
    const std::string output = readAll(out[0]);
    const std::string error = readAll(err[0]);
    const std::string received = readAll(report[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    int served = -1;
    ASSERT_EQ(::waitpid(server, &served, 0), server);
    EXPECT_TRUE(WIFEXITED(served) && WEXITSTATUS(served) == 0) << served;
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(output, c.output);
    if (c.otherUser) {
      // Names both uids, so the whole message of send() is pinned, with the line end run() adds.
      EXPECT_EQ(error, "refusing " + path + ": it is served by uid " + std::to_string(nobody->uid) + ", not by uid " +
                           std::to_string(::geteuid()) + "\n");
    } else {
      EXPECT_EQ(error, "");
    }
    for (int fd : {ready[0], report[0], out[0], err[0]}) ::close(fd);
  }
}

}  // namespace
