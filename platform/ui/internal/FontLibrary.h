// The toolkit's fonts: a fontconfig configuration of our own holding only
// the DejaVu faces (no user or system configuration is read), a Pango font
// map over it and one Pango context with fixed rendering options (gray
// antialiasing, no hinting, unrounded glyph positions, 72 units per inch so
// one Pango point is one toolkit point), so text lays out and draws the same
// on every machine. Main thread. Internal to platform/ui.
#pragma once

#include <string>

typedef struct _PangoContext PangoContext;        // NOLINT: Pango's own name
typedef struct _PangoFontDescription PangoFontDescription;  // NOLINT
typedef struct _FcConfig FcConfig;                // NOLINT: fontconfig's own name

namespace plat::ui::internal {

class FontLibrary {
 public:
  // The folder the faces come from.
  static constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";
  static PangoContext* context();
  static FcConfig* config();
  // The file of the face that a description resolves to ("" when none).
  static std::string fileFor(const PangoFontDescription* description);
};

}  // namespace plat::ui::internal
