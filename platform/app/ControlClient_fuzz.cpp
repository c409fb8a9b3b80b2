// The command-line client reading the application's reply: the input is what
// the application writes back on its control socket (a real socket, in a
// root of the process's own, made at the first input and removed at exit).
// No input may crash the client; a reply without its line end is never a
// result, and a failure always says why.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/app/ControlClient.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

constexpr const char* kName = "fuzz.control";

// The application's side of one exchange: the request line read, the reply
// written, the connection closed.
void answer(int listening, const uint8_t* data, size_t size) {
  pollfd p{listening, POLLIN, 0};
  if (::poll(&p, 1, 30000) != 1) std::abort();
  const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) std::abort();
  for (char c = 0; c != '\n';) {
    if (::read(fd, &c, 1) != 1) break;
  }
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Instance {
    plat::testing::ScopedPlatformRoot root;
    plat::ipc::ServiceSocket socket;
  };
  static Instance* instance = [] {
    auto* made = new Instance;
    auto claimed = plat::ipc::claimServiceSocket(kName, SOCK_STREAM);
    if (!claimed.ok()) std::abort();
    made->socket = *claimed;
    std::atexit([] {
      ::close(instance->socket.fd);
      plat::ipc::releaseServiceSocket(instance->socket);
      delete instance;
    });
    return made;
  }();
  std::thread application(answer, instance->socket.fd, data, size);
  auto reply = plat::app::ControlClient::send(kName, "status", {});
  application.join();
  if (reply.ok()) {
    if (!*reply || size == 0 || std::memchr(data, '\n', size) == nullptr) __builtin_trap();
  } else if (reply.status().message().empty()) {
    __builtin_trap();
  }
  return 0;
}
