// MusicPlayerController(SPI_MusicPlayerController): the music player
// controller's private playback speed, read and written.
#pragma once

#include <cstdint>

#include "platform/media/MusicPlayerController.h"

class MusicPlayerControllerSPI {
 public:
  static int64_t spi_playbackSpeed(const plat::media::MusicPlayerController& player);
  static void setSpi_playbackSpeed(plat::media::MusicPlayerController& player, int64_t speed);
};
