/*
 * Checks the player against the simulated sound facility by counting recorded plays and
 * completions. A temporary platform root receives a generated alert file when a test installs one,
 * and the main run loop is driven by hand because completions arrive there.
 */
#include "geofixd/Shared/GXSystemSoundPlayer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sound/Sound.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// 8-bit mono PCM at 8 kHz: `samples` / 8000 seconds.
std::vector<char> wav(uint32_t samples) {
  // Writes the low byte first, as WAV requires: 8000 (0x1F40) becomes 40 1F 00 00.
  auto put32 = [](std::vector<char>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::vector<char> b = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes of the 44-byte header, so 160 samples give 196.
  put32(b, 36 + samples);
  for (char c : std::string("WAVEfmt ")) b.push_back(c);
  put32(b, 16);
  for (char c : {1, 0, 1, 0}) b.push_back(c);
  put32(b, 8000);
  put32(b, 8000);
  for (char c : {1, 0, 8, 0}) b.push_back(c);
  for (char c : std::string("data")) b.push_back(c);
  put32(b, samples);
  // Unsigned 8-bit samples have their midpoint at 0x80, which is silence.
  b.insert(b.end(), samples, static_cast<char>(0x80));
  return b;
}

// Runs the main run loop, where completions arrive, until the condition holds.
bool runLoopUntil(const std::function<bool()>& condition) {
  return plat::testing::runMainUntil(condition, plat::testing::kEventuallyLimit, std::chrono::milliseconds(2));
}

class GXSystemSoundPlayerTest : public ::testing::Test {
 protected:
  void installAlert(uint32_t samples) {
    std::string folder = plat::paths::map(GXSystemSoundPlayer::kResourceFolder);
    std::filesystem::create_directories(folder);
    std::vector<char> bytes = wav(samples);
    std::ofstream(folder + "/" + GXSystemSoundPlayer::kAlertSoundFileName, std::ios::binary)
        .write(bytes.data(), bytes.size());
  }
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root = platformRoot_.root();
};

TEST_F(GXSystemSoundPlayerTest, NeverOverlapsItselfAndPlaysAgainAfterCompletion) {
  installAlert(160);  // 20 ms
  GXSystemSoundPlayer player(0);
  uint32_t id = player.soundId();
  ASSERT_NE(id, 0u);

  player.play();
  // Dropped, because no run loop has run yet to deliver the completion.
  player.play();
  EXPECT_EQ(plat::sound::playCount(id), 1u);
  ASSERT_TRUE(runLoopUntil([&] { return plat::sound::completionCount(id) == 1; }));

  // The completion callback has run once the count is up: the flag is clear.
  player.play();
  EXPECT_EQ(plat::sound::playCount(id), 2u);
}

TEST_F(GXSystemSoundPlayerTest, GivenIdentifierIsPlayedAsIs) {
  GXSystemSoundPlayer player(1016);
  EXPECT_EQ(player.soundId(), 1016u);
  // Compared as a difference, so earlier plays of this identifier do not matter.
  size_t before = plat::sound::playCount(1016);
  player.play();
  EXPECT_EQ(plat::sound::playCount(1016), before + 1);
}

TEST_F(GXSystemSoundPlayerTest, MissingAlertFilePlaysNothing) {
  // No alert was installed under this test's root, so creating the sound fails.
  GXSystemSoundPlayer player(0);
  EXPECT_EQ(player.soundId(), 0u);
  player.play();
  EXPECT_EQ(plat::sound::playCount(0), 0u);
}

}  // namespace
