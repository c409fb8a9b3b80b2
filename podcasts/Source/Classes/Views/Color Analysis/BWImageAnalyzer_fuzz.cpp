// Downloaded artwork bytes decoded, made square and analysed for the
// podcast's colour theme, as the image downloader hands them on.
#include <cstddef>
#include <cstdint>

#include "platform/image/Codec.h"
#include "platform/image/Image.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Source/Classes/Views/Color Analysis/BWImageAnalyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bitmap = plat::image::decode(data, size);
  if (!bitmap.ok()) return 0;
  auto square = ImageRWAdditions::squareImage(plat::image::Image::make(std::move(*bitmap)));
  if (!square) return 0;
  if (square->size().width != square->size().height) __builtin_trap();
  if (square->size().width > BWImageAnalyzer::kMaxImageSize) return 0;
  (void)BWImageAnalyzer::sharedInstance().colorThemeForArtwork(square);
  return 0;
}
