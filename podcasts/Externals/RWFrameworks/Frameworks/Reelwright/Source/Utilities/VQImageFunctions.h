// The library's image functions over plat::image.
#pragma once

#include <string>

#include "platform/image/Image.h"

// The first image of the file at a path (JPEG or PNG); nullptr when it cannot
// be read or decoded.
plat::image::ImageRef VQImageCreateWithURL(const std::string& path);

// A bitmap of the image's pixel size with the image drawn at (0, 0); empty
// when it cannot be made. Pixel words read through pixelRGBA() have red in
// the lowest byte, alpha premultiplied and last.
plat::image::Bitmap VQBitmapContextCreateWithImage(const plat::image::ImageRef& image);

// Hue shifted (degrees), saturation and brightness changed (percent) in the
// hue-saturation-value model; with no change the very same image.
plat::image::ImageRef VQImageCreateFromImageAdjustingHSL(const plat::image::ImageRef& image, float hue,
                                                         float saturation, float brightness);

// Begins an image drawing context of the toolkit (plat::image::ImageContext)
// with the size in points, the opaque flag and the scale (0: the main
// screen's).
void RWGraphicsBeginImageContextWithOptions(plat::image::Size size, bool opaque, double scale);
// Hands the image to the platform's saved-photos album, with no completion
// target.
void RWImageWrite(const plat::image::ImageRef& image);
