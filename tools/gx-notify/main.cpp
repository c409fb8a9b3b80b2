// gx-notify: posts, sets, reads and waits for system-wide notifications of
// the simulated device (under PLATFORM_ROOT, see plat::paths).
//
//   gx-notify post NAME            counts one post of NAME and wakes observers
//   gx-notify set NAME STATE       sets NAME's 64-bit state word (decimal or 0x hex)
//   gx-notify get NAME             prints NAME's state word in decimal
//   gx-notify wait NAME [TIMEOUT]  waits for the next post of NAME (TIMEOUT in
//                                  seconds; forever without one); prints
//                                  "waiting" once it observes
//
// Exit status: 0 done, 1 failure or time out, 2 usage error.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoop.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: gx-notify post NAME\n"
               "       gx-notify set NAME STATE\n"
               "       gx-notify get NAME\n"
               "       gx-notify wait NAME [TIMEOUT]\n");
  return 2;
}

bool parseState(const char* text, uint64_t& out) {
  if (text == nullptr) return false;
  // Base 0 would read a leading zero as octal ("010" is 8): decimal, or hex after "0x".
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // strtoull skips leading blanks and takes a sign after them (" -1" is 2^64-1).
  if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, base);
  if (errno != 0 || end == text || *end != '\0') return false;
  out = v;
  return true;
}

bool parseTimeout(const char* text, double& out) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1e9) return false;
  out = v;
  return true;
}

int refused(const char* name) {
  std::fprintf(stderr, "gx-notify: cannot use the name \"%s\"\n", name);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const char* name = argv[2];
  auto& centre = plat::SystemNotificationCenter::shared();
  if (!plat::SystemNotificationCenter::isValidName(name)) return refused(name);

  if (command == "post" && argc == 3) {
    if (!centre.post(name)) {
      std::fprintf(stderr, "gx-notify: could not post \"%s\"\n", name);
      return 1;
    }
    return 0;
  }
  if (command == "set" && argc == 4) {
    uint64_t state = 0;
    if (!parseState(argv[3], state)) return usage();
    if (!centre.setState(name, state)) {
      std::fprintf(stderr, "gx-notify: could not set \"%s\"\n", name);
      return 1;
    }
    return 0;
  }
  if (command == "get" && argc == 3) {
    auto state = centre.state(name);
    if (!state) {
      std::fprintf(stderr, "gx-notify: could not read \"%s\"\n", name);
      return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(*state));
    // A state that did not reach its reader is no answer (a full disk, say).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "gx-notify: cannot write the state of \"%s\"\n", name);
      return 1;
    }
    return 0;
  }
  if (command == "wait" && (argc == 3 || argc == 4)) {
    double timeout = -1;
    if (argc == 4 && !parseTimeout(argv[3], timeout)) return usage();
    auto& loop = plat::RunLoop::main();
    bool posted = false;
    auto token = centre.addObserver(name, [&](const std::string&) {
      posted = true;
      loop.stop();
    });
    if (token == 0) {
      std::fprintf(stderr, "gx-notify: could not observe \"%s\"\n", name);
      return 1;
    }
    std::printf("waiting\n");
    std::fflush(stdout);
    if (timeout < 0) {
      loop.run();
    } else {
      loop.runFor(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout)));
    }
    centre.removeObserver(token);
    return posted ? 0 : 1;
  }
  return usage();
}
