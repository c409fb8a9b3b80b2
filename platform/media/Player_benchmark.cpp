// The player's hot paths beside their floors, in the same run, over the same
// loopback server and files:
//  - time to the first playing state and a whole-file read (played through
//    the null output as fast as it decodes): our fetcher feeding the core
//    through the stream scheme, beside the core reading the same URL with its
//    own http loader (a bare core, allowed here only);
//  - an exact seek to +10 min in a 60-min MP3, beside the bare core's seek;
//  - the main-thread work of one periodic update (reading the playhead),
//    beside the bare property read.
// Run with GX_SOURCE_DIR set; the 60-min file is made on the first run.
#include <benchmark/benchmark.h>
#include <mpv/client.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/Player.h"
#include "platform/media/testing/MediaServer.h"
#include "platform/testing/Eventually.h"

namespace plat::media {
namespace {

const std::string& folder() {
  static const std::string& dir = *new std::string([] {
    std::string d = (std::filesystem::temp_directory_path() / "player_benchmark_media").string();
    if (!std::filesystem::exists(d + "/long.mp3")) {
      const char* source = std::getenv("GX_SOURCE_DIR");
      if (source == nullptr) {
        std::fprintf(stderr, "set GX_SOURCE_DIR to the source tree: the media files are made by its scripts\n");
        std::exit(2);
      }
      std::string cmd = "python3 '" + std::string(source) + "/scripts/make-media-fixtures' --long '" + d + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return d;
  }());
  return dir;
}

testing::MediaServer& server() {
  static testing::MediaServer s(folder());
  return s;
}

// A flag the benchmark thread sleeps on: spinning on it took a core from
// the player's own threads and showed as its time on a loaded machine.
struct Flag {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
  void raise() {
    {
      std::lock_guard lock(mutex);
      set = true;
    }
    changed.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return set; });
  }
  void clear() {
    std::lock_guard lock(mutex);
    set = false;
  }
};

struct Ours {
  Flag ready, ended;
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("com.zarvo.benchmark.player");
  std::shared_ptr<Player> player;
  // A task of the queue may hold the player and still be telling the flags:
  // it ends, and the player with it, here (as the bare core's teardown is
  // timed on this thread too).
  ~Ours() {
    player.reset();
    queue->sync([] {});
  }
  explicit Ours(bool untimed) {
    Player::Options options;
    options.headless = true;
    options.untimed = untimed;
    Player::Events events;
    events.onItemStatus = [this](Player::ItemStatus s) {
      if (s == Player::ItemStatus::kReadyToPlay) ready.raise();
    };
    events.onPlayedToEnd = [this] { ended.raise(); };
    player = *Player::create(queue, options, events);
  }
};

// A bare core reading the URL itself.
struct Bare {
  mpv_handle* mpv = mpv_create();
  explicit Bare(bool untimed) {
    for (auto [k, v] : {std::pair{"config", "no"}, {"ao", "null"}, {"vo", "null"}, {"pause", "yes"},
                        {"keep-open", "yes"}, {"hr-seek", "yes"}, {"cache", "yes"}})
      mpv_set_option_string(mpv, k, v);
    if (untimed) mpv_set_option_string(mpv, "ao-null-untimed", "yes");
    mpv_initialize(mpv);
    mpv_observe_property(mpv, 1, "eof-reached", MPV_FORMAT_FLAG);
  }
  ~Bare() { mpv_terminate_destroy(mpv); }
  void load(const std::string& url) {
    const char* cmd[] = {"loadfile", url.c_str(), nullptr};
    mpv_command(mpv, cmd);
    waitFor(MPV_EVENT_FILE_LOADED);
  }
  void waitFor(mpv_event_id id) {
    for (;;) {
      mpv_event* e = mpv_wait_event(mpv, 10);
      if (e->event_id == id) return;
    }
  }
  void waitForEof() {
    for (;;) {
      mpv_event* e = mpv_wait_event(mpv, 10);
      if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
        auto* p = static_cast<mpv_event_property*>(e->data);
        if (p->format == MPV_FORMAT_FLAG && *static_cast<int*>(p->data)) return;
      }
    }
  }
};

void BM_ReadyOurFetcher(benchmark::State& state) {
  std::string url = server().url("medium.mp3");
  for (auto _ : state) {
    Ours ours(true);
    (void)ours.player->replaceCurrentItem(url);
    ours.ready.wait();
  }
}
BENCHMARK(BM_ReadyOurFetcher)->Unit(benchmark::kMillisecond);

void BM_ReadyBareCore(benchmark::State& state) {
  std::string url = server().url("medium.mp3");
  for (auto _ : state) {
    Bare bare(true);
    bare.load(url);
  }
}
BENCHMARK(BM_ReadyBareCore)->Unit(benchmark::kMillisecond);

void BM_WholeFileOurFetcher(benchmark::State& state) {
  std::string url = server().url("medium.mp3");
  for (auto _ : state) {
    Ours ours(true);
    (void)ours.player->replaceCurrentItem(url);
    ours.player->play();
    ours.ended.wait();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(folder() + "/medium.mp3")));
}
BENCHMARK(BM_WholeFileOurFetcher)->Unit(benchmark::kMillisecond);

void BM_WholeFileBareCore(benchmark::State& state) {
  std::string url = server().url("medium.mp3");
  for (auto _ : state) {
    Bare bare(true);
    bare.load(url);
    int no = 0;
    mpv_set_property(bare.mpv, "pause", MPV_FORMAT_FLAG, &no);
    bare.waitForEof();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(folder() + "/medium.mp3")));
}
BENCHMARK(BM_WholeFileBareCore)->Unit(benchmark::kMillisecond);

void BM_SeekTenMinutesOurs(benchmark::State& state) {
  Ours ours(false);
  (void)ours.player->replaceCurrentItem(server().url("long.mp3"));
  ours.ready.wait();
  double to = 600;
  for (auto _ : state) {
    Flag done;
    ours.player->seek(to, [&](bool) { done.raise(); });
    done.wait();
    to = to == 600 ? 0 : 600;
  }
}
BENCHMARK(BM_SeekTenMinutesOurs)->Unit(benchmark::kMillisecond);

void BM_SeekTenMinutesBareCore(benchmark::State& state) {
  Bare bare(false);
  bare.load(server().url("long.mp3"));
  double to = 600;
  for (auto _ : state) {
    std::string where = std::to_string(to);
    const char* cmd[] = {"seek", where.c_str(), "absolute+exact", nullptr};
    mpv_command(bare.mpv, cmd);
    bare.waitFor(MPV_EVENT_PLAYBACK_RESTART);
    to = to == 600 ? 0 : 600;
  }
}
BENCHMARK(BM_SeekTenMinutesBareCore)->Unit(benchmark::kMillisecond);

void BM_PeriodicUpdateOurs(benchmark::State& state) {
  Ours ours(false);
  (void)ours.player->replaceCurrentItem(server().url("medium.mp3"));
  ours.ready.wait();
  for (auto _ : state) benchmark::DoNotOptimize(ours.player->currentTime());
}
BENCHMARK(BM_PeriodicUpdateOurs);

void BM_PeriodicUpdateBareCore(benchmark::State& state) {
  Bare bare(false);
  bare.load(server().url("medium.mp3"));
  for (auto _ : state) {
    double t = 0;
    mpv_get_property(bare.mpv, "time-pos", MPV_FORMAT_DOUBLE, &t);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_PeriodicUpdateBareCore);

}  // namespace
}  // namespace plat::media
