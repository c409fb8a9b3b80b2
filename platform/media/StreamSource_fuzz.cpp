// A media host's answers as an http stream source reads them: the input is
// the raw bytes a server on 127.0.0.1 sends back, one answer per connection
// (status line, header fields such as Content-Range and Content-Length, the
// body), answers separated by a line "#next" (the last one serves every
// later connection). The source opens, reads, seeks into the middle, reads,
// seeks back to the start and reads, once without and once with an asset
// cache. Whatever the host says, a read returns at most what was asked and
// the source never claims a length of zero or below it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/media/AssetCache.h"
#include "platform/media/StreamSource.h"
#include "platform/testing/TempPattern.h"

namespace {

using plat::media::AssetCache;
using plat::media::StreamSource;
using plat::media::StreamTarget;

// Connections one input may open; later ones are closed unanswered.
constexpr size_t kMaxConnections = 12;

class AnswerServer {
 public:
  AnswerServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      __builtin_trap();
    port_ = ntohs(a.sin_port);
    // Serves for the whole process: the fuzzer never returns from its loop.
    std::thread([this] { serve(); }).detach();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/episode.mp3"; }

  void answerWith(std::vector<std::string> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    connections_ = 0;
  }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The request's head, which carries no body.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        if (connections_ < kMaxConnections && !answers_.empty())
          answer = answers_[std::min(connections_, answers_.size() - 1)];
        ++connections_;
      }
      for (size_t at = 0; at < answer.size();) {
        const ssize_t n = ::send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> answers_;
  size_t connections_ = 0;
};

std::vector<std::string> answersOf(std::string_view input) {
  static constexpr std::string_view kSeparator = "\n#next\n";
  std::vector<std::string> answers;
  for (;;) {
    const size_t end = input.find(kSeparator);
    answers.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) return answers;
    input.remove_prefix(end + kSeparator.size());
  }
}

// Reads a few chunks where the source stands.
void readSome(StreamSource& source) {
  char buffer[4096];
  for (int i = 0; i < 8; ++i) {
    const uint64_t asked = 1 + uint64_t(i) * 1000;
    const int64_t got = source.read(buffer, asked);
    if (got > int64_t(asked) || got < -1) __builtin_trap();
    if (got <= 0) return;
  }
}

void play(const std::string& url, const std::shared_ptr<AssetCache>& cache) {
  StreamSource::Options options;
  options.cache = cache;
  auto opened = StreamSource::open(StreamTarget{StreamTarget::Kind::kHttp, url}, options);
  if (!opened.ok()) return;
  StreamSource& source = **opened;
  const int64_t size = source.size();
  if (size == 0 || size < -1) __builtin_trap();
  readSome(source);
  const int64_t middle = size > 0 ? size / 2 : 7;
  if (source.seek(middle) == middle) readSome(source);
  if (source.seek(0) != 0) __builtin_trap();
  readSome(source);
  if (size > 0 && size < INT64_MAX && source.seek(size + 1) != -1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* server = new AnswerServer;
  static const std::string folder = plat::testing::scratchFolderRemovedAtExit("stream_source_fuzz.XXXXXX");
  static const auto cache = AssetCache::open(folder + "/cache", AssetCache::Limits{1 << 16, 1 << 18});
  const std::string url = server->url();
  for (const auto& withCache : {std::shared_ptr<AssetCache>(), cache}) {
    server->answerWith(answersOf(std::string_view(reinterpret_cast<const char*>(data), size)));
    play(url, withCache);
  }
  cache->remove(url);
  return 0;
}
