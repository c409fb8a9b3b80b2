// Log lines per second: RWLogger beside the same text written bare, with
// fprintf to standard output and syslog(3). Standard output goes to
// /dev/null while the loops run, for both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/syslog/Syslog.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

void BM_RWLoggerLine(benchmark::State& state) {
  plat::syslog::setIdentity("podcasts", plat::syslog::Facility::kUser);
  RWLogger& logger = RWLogger::sharedLogger();
  QuietStdout quiet;
  unsigned long n = 0;
  for (auto _ : state) logger.logFile("/src/Database/BWLibrary.cpp", 42, "fetched %lu podcasts for %@", ++n, "key");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RWLoggerLine);

// The floor: the same two lines, made and written by hand.
void BM_FprintfAndSyslog(benchmark::State& state) {
  plat::syslog::setIdentity("podcasts", plat::syslog::Facility::kUser);
  QuietStdout quiet;
  const int pid = ::getpid();
  unsigned long n = 0;
  for (auto _ : state) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const unsigned tid = static_cast<unsigned>(::syscall(SYS_gettid));
    ++n;
    std::fprintf(stdout, "%s.%03d podcasts[%d:%x] [BWLibrary.cpp:42] fetched %lu podcasts for key\n", stamp,
                 static_cast<int>(now.tv_nsec / 1000000), pid, tid, n);
    ::syslog(LOG_WARNING, "(%x) [BWLibrary.cpp:42] fetched %lu podcasts for key\n", tid, n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfAndSyslog);

}  // namespace
