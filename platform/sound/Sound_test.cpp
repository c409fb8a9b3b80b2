/*
 * Checks duration parsing on WAV bytes built in memory, then playing, completion and callback
 * removal through the main run loop. The wav builder feeds both the parsing table and the files
 * written by the fixture. Completions arrive only while the main thread runs its loop, so tests
 * that expect one wait through runLoopUntil instead of sleeping.
 */
#include "platform/sound/Sound.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/TempPattern.h"

namespace {

// Little-endian, lowest byte first, as the parser reads it: 8000 becomes 40 1F 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void putId(std::vector<uint8_t>& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// A PCM WAV: 8-bit mono at `rate` Hz with `samples` samples; an optional odd
// chunk before "data"; `declared` overrides the data chunk's length field.
std::vector<uint8_t> wav(uint32_t rate, uint32_t samples, bool oddChunk = false, int64_t declared = -1) {
  // Without the odd chunk the samples start at byte 44: 12 bytes of RIFF header, 24 of "fmt "
  // chunk and 8 of "data" header.
  std::vector<uint8_t> b;
  putId(b, "RIFF");
  put32(b, 0);  // RIFF length: not relied upon
  putId(b, "WAVE");
  putId(b, "fmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, rate);
  // Equal to the sample rate because one mono 8-bit sample takes one byte.
  put32(b, rate);  // byte rate
  put16(b, 1);
  put16(b, 8);
  if (oddChunk) {
    putId(b, "LIST");
    // Declares 3 bytes while 4 follow. A parser that ignored the padding would look for the next
    // chunk id one byte too early and miss "data".
    put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});  // padded to even
  }
  putId(b, "data");
  put32(b, declared >= 0 ? static_cast<uint32_t>(declared) : samples);
  b.insert(b.end(), samples, 0x80);
  return b;
}

TEST(SoundTest, WavDurationTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<double> seconds;
  };
  std::vector<uint8_t> noFmt = wav(8000, 80);
  // Offset 12 is the first chunk id, right after the RIFF header.
  std::memcpy(noFmt.data() + 12, "fmx ", 4);
  std::vector<uint8_t> zeroRate = wav(0, 80);
  std::vector<uint8_t> notRiff = wav(8000, 80);
  notRiff[0] = 'X';
  std::vector<uint8_t> shortFmt = wav(8000, 80);
  // The "fmt " body starts at byte 20, so 30 bytes leave only 10 of its 16.
  shortFmt.resize(30);
  // The cut-short case declares 8000 data bytes but holds 80, so it expects 80 / 8000 = 0.01
  // seconds and not 1.
  std::vector<Case> cases = {
      {"plain", wav(8000, 800), 0.1},
      {"odd chunk before data", wav(8000, 400, true), 0.05},
      {"data cut short", wav(8000, 80, false, 8000), 0.01},
      {"no fmt chunk", noFmt, std::nullopt},
      {"zero byte rate", zeroRate, std::nullopt},
      {"not RIFF", notRiff, std::nullopt},
      {"fmt cut short", shortFmt, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> got = plat::sound::wavDuration(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.what;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.what;
    }
  }
}

// Runs the main run loop (completions arrive there) until the condition holds.
bool runLoopUntil(const std::function<bool()>& condition) {
  return plat::testing::runMainUntil(condition, plat::testing::kEventuallyLimit, std::chrono::milliseconds(2));
}

class SoundFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = plat::testing::tempPattern("plat_sound_XXXXXX");
    // mkdtemp replaces the X's in place, so tmpl names the real folder only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::string dir;
};

TEST_F(SoundFileTest, PlayReportsCompletionAfterTheDuration) {
  plat::sound::SoundId id = plat::sound::createSystemSoundFromFile(write("a.wav", wav(8000, 400)));
  ASSERT_NE(id, plat::sound::kNoSound);
  EXPECT_DOUBLE_EQ(plat::sound::duration(id).value(), 0.05);

  std::atomic<int> completions{0};
  // Captures locals by reference, so the callback must be removed before the test returns.
  plat::sound::addCompletion(id, [&](plat::sound::SoundId done) {
    EXPECT_EQ(done, id);
    ++completions;
  });
  auto start = std::chrono::steady_clock::now();
  plat::sound::playSystemSound(id);
  EXPECT_EQ(plat::sound::playCount(id), 1u);
  ASSERT_TRUE(runLoopUntil([&] { return completions == 1; }));
  // Only a lower bound is checked, 0.05 s being 50 ms; a busy machine may deliver the completion
  // later.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(plat::sound::completionCount(id), 1u);

  plat::sound::removeCompletion(id);
  plat::sound::playSystemSound(id);
  // With the callback gone, the completion count is the only sign that the second play has ended.
  ASSERT_TRUE(runLoopUntil([&] { return plat::sound::completionCount(id) == 2; }));
  EXPECT_EQ(completions, 1);
  plat::sound::disposeSystemSound(id);
  EXPECT_EQ(plat::sound::duration(id), std::nullopt);
}

TEST_F(SoundFileTest, UnreadableFilesMakeNoSound) {
  EXPECT_EQ(plat::sound::createSystemSoundFromFile(dir + "/missing.wav"), plat::sound::kNoSound);
  EXPECT_EQ(plat::sound::createSystemSoundFromFile(write("bad.wav", {'R', 'I', 'F', 'F'})), plat::sound::kNoSound);
}

// The callback holds the main thread until release is set, while another thread calls
// removeCompletion. That call has to come from off the main thread, where removeCompletion returns
// without waiting.
TEST_F(SoundFileTest, RemoveCompletionWaitsForARunningCallback) {
  plat::sound::SoundId id = 4242;  // a built-in sound: completes at once
  std::atomic<bool> inCallback{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> finishedBeforeRemoved{false};
  plat::sound::addCompletion(id, [&](plat::sound::SoundId) {
    EXPECT_TRUE(plat::SerialQueue::main()->isCurrent());
    inCallback = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread remover([&] {
    while (!inCallback) std::this_thread::yield();
    // A third thread is needed to set release, since the remover is blocked in removeCompletion.
    // The 20 ms give that call time to begin waiting; if it returned early, finished would still
    // be false.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
    plat::sound::removeCompletion(id);
    finishedBeforeRemoved = finished.load();
    releaser.join();
  });
  plat::sound::playSystemSound(id);
  EXPECT_TRUE(runLoopUntil([&] { return finished.load(); }));
  remover.join();
  EXPECT_TRUE(finishedBeforeRemoved);
}

}  // namespace
