// Image(BWAdditions): the application's own image tools.
#pragma once

#include "platform/image/Image.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

class ImageBWAdditions {
 public:
  using ImageRef = plat::image::ImageRef;

  // The image stretched over a new bitmap of the size (points) at the main
  // screen's scale; with `addBorder`, framed by a line one device pixel wide
  // in black at 0.18 alpha along its edges. nullptr without an image or when
  // no bitmap can be made.
  static ImageRef scaleToSize(const ImageRef& image, VQSize size, bool addBorder);
};
