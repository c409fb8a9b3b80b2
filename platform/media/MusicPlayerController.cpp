/*
 * Creates the one shared controller on first use.
 */
#include "platform/media/MusicPlayerController.h"

namespace plat::media {

MusicPlayerController& MusicPlayerController::systemMusicPlayer() {
  // Never deleted, so references outlive static destruction.
  static auto* player = new MusicPlayerController;
  return *player;
}

}  // namespace plat::media
