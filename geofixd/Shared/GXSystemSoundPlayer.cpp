/*
 * Resolves a sound at construction, then starts it from play() only while an atomic flag is clear;
 * the completion callback clears that flag again.
 */
#include "geofixd/Shared/GXSystemSoundPlayer.h"

#include "platform/paths/Paths.h"
#include "platform/sound/Sound.h"

GXSystemSoundPlayer::GXSystemSoundPlayer(uint32_t soundId) : soundId_(soundId) {
  if (soundId_ == 0) {
    std::string path = plat::paths::map(kResourceFolder) + "/" + kAlertSoundFileName;
    soundId_ = plat::sound::createSystemSoundFromFile(path);
  }
  if (soundId_ != 0) plat::sound::addCompletion(soundId_, [this](plat::sound::SoundId) { playing_ = false; });
}

GXSystemSoundPlayer::~GXSystemSoundPlayer() {
  if (soundId_ == 0) return;
  plat::sound::removeCompletion(soundId_);
  plat::sound::disposeSystemSound(soundId_);
}

void GXSystemSoundPlayer::play() {
  // The exchange tests and sets in one step, so two simultaneous calls start one play.
  if (soundId_ == 0 || playing_.exchange(true)) return;
  plat::sound::playSystemSound(soundId_);
}
