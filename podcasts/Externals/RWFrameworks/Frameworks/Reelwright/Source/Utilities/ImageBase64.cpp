/*
 * Chains the bundle lookup, the PNG encoder and the base64 encoder. The bitmap is encoded afresh
 * as PNG, so the prefix is right whatever format the resource had; a failed lookup or encoding
 * ends the chain with nullopt.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageBase64.h"

#include "platform/image/Codec.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

std::optional<std::string> ImageBase64::base64ImageNamed(const std::string& name) {
  plat::image::ImageRef image = ImageRWAdditions::uncachedImageNamed(name);
  if (!image) return std::nullopt;
  auto png = plat::image::encodePng(image->bitmap());
  if (!png.ok()) return std::nullopt;
  return plat::text::format("data:image/png;base64,%@", DataBase64::base64Encoding(*png));
}
