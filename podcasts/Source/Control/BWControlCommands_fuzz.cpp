// Lines a peer writes to the control socket, served by the application's own
// server and its library commands (and Up Next's) against a small library:
// two podcasts, one hidden, with episodes whose uuids the input may name
// ("podcast-1", "podcast-2", "episode-1" to "episode-3"). Each line of the
// input is one request, sent once the reply to the one before came back;
// every request gets exactly one reply line, in order.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/app/ControlRequest.h"
#include "platform/app/ControlServer.h"
#include "platform/clock/Clock.h"
#include "platform/json/Json.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/testing/BWFuzzLibrary.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Control/BWControlCommands.h"
#include "podcasts/Source/Control/BWDebugDataCommands.h"
#include "podcasts/Source/Control/BWUpNextCommands.h"

namespace {

constexpr size_t kMaxRequests = 8;

void fillControlFuzzLibrary() {
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  ctx->performAndWait([&] {
    int episode = 0;
    for (int n : {1, 2}) {
      const std::string number = std::to_string(n);
      BWPodcast p = BWPodcast::insertNewPodcast(*ctx, n == 1, "http://127.0.0.1/feed-" + number + ".xml",
                                                "Podcast " + number, "", "", std::nullopt, "", "");
      p.setString("uuid", "podcast-" + number);
      p.setHidden(n == 2);
      for (int i = 0; i < (n == 1 ? 2 : 1); ++i) {
        const std::string id = std::to_string(++episode);
        BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
        e.setString("uuid", "episode-" + id);
        e.setPodcast(p);
        e.setGuid("guid-" + id);
        e.setTitle("Episode " + id);
        // Days ago, so the Unplayed tab's dated sections hold them.
        e.setPubDate(plat::Clock::referenceNow() - 86400.0 * 3 * episode);
        e.setEnclosureURL("http://127.0.0.1/episode-" + id + ".mp3");
        e.setBoolean("unplayedTab", true);
      }
    }
    ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
  });
}

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof a.sun_path) __builtin_trap();
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) __builtin_trap();
  return fd;
}

// The reply line, without its "\n"; none when the server closed first.
std::optional<std::string> readLine(int fd, std::string& pending) {
  char buffer[4096];
  for (;;) {
    if (size_t end = pending.find('\n'); end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, size_t(n));
  }
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  while (!input.empty() && lines.size() < kMaxRequests) {
    const size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }

  static const bool installed = [] {
    BWControlCommands::installLibraryCommands();
    BWUpNextCommands::install();
    BWDebugDataCommands::install();
    return true;
  }();
  (void)installed;
  bw_testing::FuzzLibrary library(fillControlFuzzLibrary);
  BWUpNextController::sharedInstance().restoreForTesting();
  auto server = plat::app::ControlServer::claim(plat::app::ControlServer::socketName("com.zarvo.podcasts.fuzz"));
  if (!server.ok()) __builtin_trap();
  (*server)->start();
  const int fd = connectTo((*server)->path());

  // The client writes from a thread of its own while the main run loop serves
  // the commands, as the application's does.
  std::atomic<bool> done{false};
  bool wrong = false;
  std::thread client([&] {
    std::string pending;
    for (std::string_view line : lines) {
      if (!sendAll(fd, line) || !sendAll(fd, "\n")) break;
      auto reply = readLine(fd, pending);
      // Only a line over the bound closes the connection.
      if (!reply) {
        wrong = line.size() <= plat::app::ControlRequest::kMaxLineBytes;
        break;
      }
      auto value = plat::json::parse(*reply);
      if (!value.ok() || !(*value)->is(plat::Kind::Dictionary) || !(*value)->entry("ok")) wrong = true;
    }
    done = true;
  });
  const bool answered = plat::testing::runMainUntil([&] { return done.load(); });
  if (!answered) __builtin_trap();  // a command that never replied
  client.join();
  ::close(fd);
  (*server)->stop();
  if (wrong) __builtin_trap();
  BWLibrary::waitForBackgroundWorkForTesting();
  return 0;
}
