#include "podcasts/Source/QTV/BWTVApplicationController.h"

BWTVApplicationController& BWTVApplicationController::shared() {
  // Immortal: reached from the playback queue until exit.
  static BWTVApplicationController& controller = *new BWTVApplicationController();
  return controller;
}
