/*
 * Passes the speed straight to and from the player as a whole number, with no conversion or range
 * check here.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/MusicPlayerControllerSPI.h"

int64_t MusicPlayerControllerSPI::spi_playbackSpeed(const plat::media::MusicPlayerController& player) {
  return player.playbackSpeed();
}

void MusicPlayerControllerSPI::setSpi_playbackSpeed(plat::media::MusicPlayerController& player, int64_t speed) {
  player.setPlaybackSpeed(speed);
}
