// The toolkit's colour: red, green, blue and alpha from 0 to 1.
#pragma once

namespace plat::image {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace plat::image
