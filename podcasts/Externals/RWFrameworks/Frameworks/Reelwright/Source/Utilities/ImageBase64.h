// Image(Base64): a data URL for an image among the main bundle's resources,
// for HTML that carries its pictures inline.
//
//   auto url = ImageBase64::base64ImageNamed("gray-line");  // "data:image/png;base64,iVBORw0..."
#pragma once

#include <optional>
#include <string>

class ImageBase64 {
 public:
  // "data:image/png;base64," and the base64 text of the PNG encoding of the
  // bundle's image of that name (its extension, or "png" when it has none).
  // nullopt when there is no such image or it cannot be encoded: a URL
  // without a picture would show as a broken image.
  static std::optional<std::string> base64ImageNamed(const std::string& name);
};
