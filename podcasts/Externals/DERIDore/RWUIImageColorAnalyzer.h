// RWUIImageColorAnalyzer: the colours a screen can be painted in to go with
// an image. The background is the mean colour of the image's edges (what a
// screen continues past the artwork); the primary text colour is the mean of
// the inner pixels that stand out from it, or black or white when too few
// do; the secondary text colour lies halfway from the primary one to the
// background.
#pragma once

#include <optional>

#include "platform/image/Color.h"
#include "platform/image/Image.h"

class RWUIImageColorAnalyzer {
 public:
  struct Analysis {
    plat::image::Color backgroundColor, textPrimaryColor, textSecondaryColor;
    bool isBackgroundLight = false;
  };

  // Nothing for a missing or empty image.
  static std::optional<Analysis> analyzeImage(const plat::image::ImageRef& image);
};
