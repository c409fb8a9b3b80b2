#include "platform/ui/internal/FontLibrary.h"

#include <cairo.h>
#include <dirent.h>
#include <unistd.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// fontconfig keeps its caches' values by offset from their blocks, so the leak
// checker finds no pointer to much of what each process keeps until it ends,
// and reports it, as often as not.
#if defined(__SANITIZE_ADDRESS__)
#define PLAT_UI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_UI_LEAK_CHECKED 1
#endif
#endif
#ifdef PLAT_UI_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace plat::ui::internal {
namespace {

void removeFolder(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((path + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

struct Library {
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
};

Library& library() {
  static Library* made = [] {
    auto* lib = new Library;
    lib->config = FcConfigCreate();
    // A cache of its own, made for the scan and removed once the faces are
    // known (fontconfig wants a writable cache folder; no user's is used).
    std::string cache = (std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    cache += "/ui-fonts-XXXXXX";
    const bool madeCache = ::mkdtemp(cache.data()) != nullptr;
    // Written here rather than read from a file: nothing of the user's or
    // the system's configuration takes part. Families are named exactly.
    const std::string xml = std::string("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">") +
                            "<fontconfig><dir>" + FontLibrary::kFontFolder + "</dir>" +
                            (madeCache ? "<cachedir>" + cache + "</cachedir>" : std::string()) + "</fontconfig>";
    if (!FcConfigParseAndLoadFromMemory(lib->config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue))
      std::fprintf(stderr, "ui: the font configuration was refused\n");
    FcConfigBuildFonts(lib->config);
    if (madeCache) removeFolder(cache);
    // Made the process's current one, so what else asks fontconfig (Pango's
    // start-up, Cairo's font options) finds this one and no default is loaded.
    FcConfigSetCurrent(lib->config);
    lib->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(lib->map), lib->config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(lib->map), 72.0);
    lib->context = pango_font_map_create_context(lib->map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(lib->context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(lib->context, 72.0);
    pango_context_set_round_glyph_positions(lib->context, FALSE);
    // Pango keeps fontconfig's answers in caches of the font map that only
    // its finalisation frees: at exit it is let go, so nothing is left over.
    std::atexit([] {
      Library& l = library();
      g_object_unref(l.context);
      g_object_unref(l.map);
      FcConfigDestroy(l.config);
    });
    return lib;
  }();
  return *made;
}

}  // namespace

PangoContext* FontLibrary::context() { return library().context; }
FcConfig* FontLibrary::config() { return library().config; }

std::string FontLibrary::fileFor(const PangoFontDescription* description) {
  PangoFont* font = pango_font_map_load_font(pango_context_get_font_map(context()), context(), description);
  if (!font) return {};
  std::string path;
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8* file = nullptr;
  if (pattern && FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch && file)
    path = reinterpret_cast<const char*>(file);
  g_object_unref(font);
  return path;
}

}  // namespace plat::ui::internal
