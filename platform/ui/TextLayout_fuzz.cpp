// Lays out, draws and dumps any bytes as the text of a label or a text
// view, with attribute runs, fonts, colours, attachments, line limits,
// break modes, alignment, exclusion rectangles and shrinking chosen by a
// header: no input may crash it. (A line may still be wider than its width:
// one glyph of a large font does not fit a narrow line and is not broken.)
//
// Input: width, lines, break mode, alignment, flags (1 exclusion, 2 shrink,
// 4 text view), run count, then six bytes per run (start, length, face,
// size, colour, attachment) and the text (bytes as they come).
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/text/AttributedString.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/TextView.h"

#if defined(__SANITIZE_ADDRESS__)
#define UI_FUZZ_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UI_FUZZ_LEAK_CHECKED 1
#endif
#endif
#ifdef UI_FUZZ_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void exercise(const uint8_t* data, size_t size) {
  using namespace plat::ui;
  if (size < 6) return;
  const double width = data[0] * 4.0;
  const int lines = data[1] % 6;
  const auto lineBreak = static_cast<LineBreakMode>(data[2] % 6);
  const auto alignment = static_cast<TextAlignment>(data[3] % 5);
  const uint8_t flags = data[4];
  const size_t runs = data[5] % 8;
  size_t at = 6;
  const size_t runBytes = runs * 6 <= size - at ? runs * 6 : 0;
  const uint8_t* run = data + at;
  at += runBytes;
  plat::text::AttributedString text = plat::text::AttributedString::fromUTF8(
      std::string(reinterpret_cast<const char*>(data + at), size - at));
  static const char* const faces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "No Such Face"};
  for (size_t i = 0; i + 6 <= runBytes; i += 6) {
    const size_t length = text.length() ? text.length() : 1;
    plat::text::Range range{run[i] % length, run[i + 1]};
    plat::text::Attributes attrs;
    attrs[plat::text::kFontAttributeName] = Font(faces[run[i + 2] % 4], run[i + 3] / 2.0 + 1, run[i + 2] & 4 ? 700 : 400,
                                                 run[i + 2] & 8).toValue();
    const double c = run[i + 4] / 255.0;
    attrs[kColorAttribute] = plat::Value::array({plat::Value::float64(c), plat::Value::float64(1 - c),
                                                 plat::Value::float64(0.5), plat::Value::float64(c)});
    if (run[i + 5] & 1)
      attrs[kAttachmentAttributeName] = plat::Value::dictionary(
          {{"name", plat::Value::string("a")}, {"width", plat::Value::float64(run[i + 5])},
           {"height", plat::Value::float64(run[i + 5] / 3.0)}});
    if (run[i + 5] & 2)
      attrs[plat::text::kParagraphStyleAttributeName] =
          plat::Value::dictionary({{"alignment", plat::Value::string(run[i + 5] & 4 ? "right" : "center")}});
    text.addAttributes(range, attrs);
  }

  const plat::image::Rect frame = plat::image::makeRect(0, 0, width, 120);
  plat::Value::Dict dump;
  std::shared_ptr<View> view;
  if (flags & 4) {
    auto tv = std::make_shared<TextView>(frame);
    tv->setAttributedText(text);
    tv->setMaximumNumberOfLines(lines);
    tv->setLineBreakMode(lineBreak);
    tv->setTextAlignment(alignment);
    if (flags & 1) tv->setExclusionRects({plat::image::makeRect(width / 2, 10, width / 3, 40)});
    tv->setAttachmentImage("a", nullptr);
    const auto& layout = tv->layout();
    if (layout.lines().empty() && !tv->text().empty() && width > 0 && lines == 0 && !(flags & 1)) __builtin_trap();
    tv->sizeThatFits({width, 1e9});
    tv->describe(dump);
    view = tv;
  } else {
    auto label = std::make_shared<Label>(frame);
    label->setAttributedText(text);
    label->setNumberOfLines(lines);
    label->setLineBreakMode(lineBreak);
    label->setTextAlignment(alignment);
    label->setAdjustsFontSizeToFitWidth(flags & 2);
    label->setMinimumScaleFactor(0.25);
    label->sizeThatFits({width, 0});
    label->describe(dump);
    view = label;
  }
  if (width > 0) {
    auto drawn = LayerRenderer::renderToBitmap(*view->layer(), {width, 120}, 1, 0);
    if (!drawn.ok()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef UI_FUZZ_LEAK_CHECKED
  // fontconfig keeps a pattern's values by offset, not by pointer, so the
  // leak checker takes the fonts Pango caches for a leak. A first run out of
  // its sight fills those caches; the second, watched, finds them filled, and
  // anything it still leaks is ours.
  __lsan_disable();
  exercise(data, size);
  __lsan_enable();
#endif
  exercise(data, size);
  return 0;
}
