// Serial line latency beside its floor in the same run: one NMEA sentence
// written into a pty's master until the serial source's listener is called
// with it (the IO manager's read thread: epoll, read, the line buffer, the
// listener), against the same sentence written into another pty whose raw
// slave a bare thread serves with poll and read. Both sides alternate in
// blocks of 16 (which goes first alternates too); the counters give each
// side's mean in microseconds and round_ratio, the median of the per-round
// ratios (the figure to quote).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/IO/GXDataSourceSerial.h"
#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Daemon/IO/testing/GXDataSourceTestSupport.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingListener : public gx_io_testing::LineListener {
 public:
  std::atomic<uint64_t> taken{0};
  int32_t handleReadData(const uint8_t* bytes, int32_t count) override {
    const void* end = std::memchr(bytes, '\n', static_cast<size_t>(count));
    if (!end) return 0;
    taken.fetch_add(1, std::memory_order_release);
    return static_cast<int32_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
  }
};

// The floor: a thread on a raw pty slave, poll then read, counting lines.
class BareReader {
 public:
  explicit BareReader(int fd) : fFd(fd) {
    termios t{};
    ::tcgetattr(fFd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fFd, TCSANOW, &t);
    (void)!::pipe(fStop);
    fThread = std::thread([this] { run(); });
  }
  ~BareReader() {
    (void)!::write(fStop[1], "s", 1);
    fThread.join();
    ::close(fStop[0]);
    ::close(fStop[1]);
  }
  std::atomic<uint64_t> taken{0};

 private:
  void run() {
    char buffer[256];
    while (true) {
      pollfd fds[2] = {{fFd, POLLIN, 0}, {fStop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const ssize_t n = ::read(fFd, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == '\n') taken.fetch_add(1, std::memory_order_release);
    }
  }
  int fFd;
  int fStop[2] = {-1, -1};
  std::thread fThread;
};

double once(const gx_io_testing::Pty& pty, const std::string& line, std::atomic<uint64_t>& taken) {
  const uint64_t before = taken.load(std::memory_order_acquire);
  const auto start = Clock::now();
  pty.writeAll(line);
  while (taken.load(std::memory_order_acquire) == before) {
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_SerialLineVsBarePoll(benchmark::State& state) {
  GXIoManager manager;
  gx_io_testing::Pty served, bare;
  CountingListener listener;
  GXDataSourceSerial source(&listener, served.path, 256, &manager);
  listener.source = &source;
  manager.start();
  while (source.getState() != GXDataSource::kStarted) std::this_thread::yield();
  BareReader reader(bare.slave);
  const std::string line = gx_io_testing::nmeaSentence(3);

  double pathSum = 0, floorSum = 0;
  uint64_t rounds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double path = 0, floor = 0;
    const bool pathFirst = rounds % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      const bool doPath = (side == 0) == pathFirst;
      for (int i = 0; i < 16; ++i) {
        if (doPath)
          path += once(served, line, listener.taken);
        else
          floor += once(bare, line, reader.taken);
      }
    }
    pathSum += path;
    floorSum += floor;
    ratios.push_back(path / floor);
    ++rounds;
  }
  state.counters["path_us"] = pathSum / double(rounds * 16);
  state.counters["floor_us"] = floorSum / double(rounds * 16);
  state.counters["ratio"] = pathSum / floorSum;
  state.counters["round_ratio"] = plat::testing::medianOf(ratios);
  listener.source = nullptr;
}
BENCHMARK(BM_SerialLineVsBarePoll)->Iterations(300)->Repetitions(3);

}  // namespace
