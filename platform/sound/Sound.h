// plat::sound: system sounds.
//
// A simulation: the Linux daemon has no speaker route, so nothing is heard.
// The facility keeps the sounds made from WAV files, records every play, and
// reports a play's completion once the sound's duration has passed, as the
// platform would when the speaker finished. Tests read the records back.
//
// Contract:
// - createSystemSoundFromFile reads a RIFF/WAVE file; its duration is the
//   "data" chunk's length (cut to the bytes present) over the "fmt " chunk's
//   byte rate. A file that cannot be read or parsed gives kNoSound.
// - Identifiers not made here stand for the platform's built-in sounds: they
//   play with a duration of 0.
// - Completion callbacks run on the main thread's run loop (plat::RunLoop,
//   through the main queue), so only while the main thread runs the loop;
//   never under the facility's lock. removeCompletion returns only once no
//   callback for that sound is running (on the main thread it cannot be,
//   except for the caller itself).
// - Thread-safe.
//
//   plat::sound::SoundId id = plat::sound::createSystemSoundFromFile(path);
//   plat::sound::addCompletion(id, [](plat::sound::SoundId) { ... });
//   plat::sound::playSystemSound(id);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat::sound {

using SoundId = uint32_t;
inline constexpr SoundId kNoSound = 0;

using Completion = std::function<void(SoundId)>;

SoundId createSystemSoundFromFile(const std::string& path);
// Forgets a sound made from a file (plays under way still complete).
void disposeSystemSound(SoundId id);

// Sets the completion callback of a sound, replacing any earlier one.
void addCompletion(SoundId id, Completion completion);
void removeCompletion(SoundId id);

// Starts a play; plays of the same sound may overlap. kNoSound does nothing.
void playSystemSound(SoundId id);

// Records, for tests: the plays started and the completions reported for a
// sound. A completion is counted once its callback (if any) has returned.
size_t playCount(SoundId id);
size_t completionCount(SoundId id);
// The duration of a sound made from a file, in seconds; nullopt otherwise.
std::optional<double> duration(SoundId id);

// The duration of the WAV bytes in seconds; nullopt when they are not a
// RIFF/WAVE stream with a "fmt " chunk (byte rate above 0) and a "data" chunk.
std::optional<double> wavDuration(const uint8_t* bytes, size_t length);

}  // namespace plat::sound
