/*
 * Turns attributed text into positioned lines. build() flattens the runs into one UTF-8 string
 * with Pango attributes at byte offsets, layOut() shapes it, as one layout or band by band beside
 * exclusion rectangles, and addLine records the result in lines_, attachments_ and pieces_. The
 * pieces keep the Pango layouts alive, so draw() paints the same shaped lines without laying out
 * again. Byte offsets come in two kinds, into the whole text and into one layout's part of it, and
 * byteOffset converts between them.
 */
#include "platform/ui/TextLayout.h"

#include <fribidi.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/internal/FontLibrary.h"

namespace plat::ui {

namespace {

// Pango takes integer lengths in 1/1024 of a unit: 20 here is 20480 there.
constexpr double kUnit = PANGO_SCALE;

struct AttachmentSpec {
  size_t byte;
  std::string name;
  double width, height;
};

// The whole text as Pango takes it: UTF-8 and attributes at byte offsets.
struct Source {
  std::string utf8;
  PangoAttrList* attrs = nullptr;
  std::vector<AttachmentSpec> attachments;
  std::string alignment;  // of the first paragraph style met
  ~Source() {
    if (attrs) pango_attr_list_unref(attrs);
  }
};

bool numberAt(const ValueRef& v, const char* key, double& out) {
  ValueRef e = v ? v->entry(key) : nullptr;
  return e && e->is(Kind::Number) && e->numberAs(out) && std::isfinite(out);
}

// Accepts exactly four finite numbers and clamps them to 0..1, so 1.5 counts as 1. On failure out
// is untouched, and build() leaves the run in the default colour.
bool colorOf(const ValueRef& v, image::Color& out) {
  if (!v || !v->is(Kind::Array) || v->elements().size() != 4) return false;
  double c[4];
  for (size_t i = 0; i < 4; ++i) {
    const ValueRef& e = v->elements()[i];
    if (!e->is(Kind::Number) || !e->numberAs(c[i]) || !std::isfinite(c[i])) return false;
    c[i] = std::clamp(c[i], 0.0, 1.0);
  }
  out = {c[0], c[1], c[2], c[3]};
  return true;
}

void insert(PangoAttrList* list, PangoAttribute* a, size_t start, size_t end) {
  a->start_index = guint(start);
  a->end_index = guint(end);
  // The list takes ownership of the attribute, so callers must not free or reuse it.
  pango_attr_list_insert(list, a);
}

void build(const text::AttributedString& text, double scale, const image::Color& color, Source& out) {
  out.attrs = pango_attr_list_new();
  // The default colour first: a run's own colour, inserted later, wins.
  insert(out.attrs, pango_attr_foreground_new(guint16(color.red * 65535), guint16(color.green * 65535), guint16(color.blue * 65535)),
         0, G_MAXUINT);
  // Pango reads an alpha of 0 as not set, which would draw clear text opaque; the floor of 1 in
  // 65535 keeps it practically invisible.
  insert(out.attrs, pango_attr_foreground_alpha_new(guint16(std::max(1.0, color.alpha * 65535))), 0, G_MAXUINT);
  for (const auto& run : text.runs()) {
    std::u16string part = text.text().substr(run.range.location, run.range.length);
    // Pango refuses NUL inside text; it shows as the replacement character.
    std::replace(part.begin(), part.end(), u'\0', u'\uFFFD');
    // Run ranges count UTF-16 units while Pango wants bytes, so the run's byte range is read off
    // the growing string before and after the append.
    const size_t start = out.utf8.size();
    out.utf8 += text::toUTF8(part);
    const size_t end = out.utf8.size();
    const auto& attrs = run.attributes;
    if (auto it = attrs.find(text::kFontAttributeName); it != attrs.end()) {
      const Font f = Font::fromValue(it->second);
      PangoFontDescription* d = pango_font_description_from_string(f.description().c_str());
      insert(out.attrs, pango_attr_font_desc_new(d), start, end);
      pango_font_description_free(d);
    }
    image::Color c;
    if (auto it = attrs.find(kColorAttribute); it != attrs.end() && colorOf(it->second, c)) {
      insert(out.attrs, pango_attr_foreground_new(guint16(c.red * 65535), guint16(c.green * 65535), guint16(c.blue * 65535)),
             start, end);
      insert(out.attrs, pango_attr_foreground_alpha_new(guint16(std::max(1.0, c.alpha * 65535))), start, end);
    }
    // The first style with a non-empty alignment string decides for the whole text; later ones are
    // passed over.
    if (auto it = attrs.find(text::kParagraphStyleAttributeName); it != attrs.end() && out.alignment.empty()) {
      if (ValueRef a = it->second ? it->second->entry("alignment") : nullptr; a && a->is(Kind::String))
        out.alignment = a->str();
    }
    if (auto it = attrs.find(kAttachmentAttributeName); it != attrs.end() && it->second &&
                                                         it->second->is(Kind::Dictionary)) {
      double w = 0, h = 0;
      ValueRef name = it->second->entry("name");
      numberAt(it->second, "width", w);
      numberAt(it->second, "height", h);
      // The limit keeps the conversion to Pango units within an int: 10000 * 1024 is 10240000.
      w = std::clamp(w, 0.0, 10000.0);
      h = std::clamp(h, 0.0, 10000.0);
      // Each object-replacement character of the run is one attachment.
      for (size_t b = start; b + 3 <= end; ++b) {
        if (out.utf8.compare(b, 3, "\xEF\xBF\xBC") != 0) continue;
        // Pango's y runs downward from the baseline, so a box that starts at -h stands on the
        // baseline: 20 by 10 becomes {0, -10240, 20480, 10240}.
        PangoRectangle r{0, int(-h * kUnit), int(w * kUnit), int(h * kUnit)};
        insert(out.attrs, pango_attr_shape_new(&r, &r), b, b + 3);
        out.attachments.push_back({b, name && name->is(Kind::String) ? name->str() : "", w, h});
        b += 2;
      }
    }
  }
  // Scales the fonts over the whole text, on top of the runs' own sizes; attachment shapes keep
  // their size.
  if (scale != 1) insert(out.attrs, pango_attr_scale_new(scale), 0, out.utf8.size());
}

// The paragraph direction by its first strong character (the Unicode
// bidirectional algorithm's rule), left to right when there is none.
bool firstStrongIsRightToLeft(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == gunichar(-1) || c == gunichar(-2)) return false;
    if (c == '\n' || c == 0x2029) return false;
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    if (FRIBIDI_IS_STRONG(type)) return FRIBIDI_IS_RTL(type);
    p = g_utf8_next_char(p);
  }
  return false;
}

// The length of a text up to and with its first strong character (0 when
// it has none): a prefix holding it takes the whole text's direction.
size_t firstStrongEnd(const char* text, size_t length) {
  // Unlike the walk above, this one goes on past a paragraph break. For "12 " followed by the
  // Hebrew letter alef it answers 5: three bytes and the letter's two.
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == gunichar(-1) || c == gunichar(-2)) return 0;
    p = g_utf8_next_char(p);
    if (FRIBIDI_IS_STRONG(fribidi_get_bidi_type(c))) return size_t(p - text);
  }
  return 0;
}

// The caller's alignment wins over the text's paragraph style, which counts under kNatural alone;
// an unknown style name leaves it natural.
PangoAlignment alignmentFor(TextAlignment alignment, const std::string& paragraph, bool rtl) {
  TextAlignment a = alignment;
  if (a == TextAlignment::kNatural && !paragraph.empty()) {
    if (paragraph == "left") a = TextAlignment::kLeft;
    else if (paragraph == "right") a = TextAlignment::kRight;
    else if (paragraph == "center") a = TextAlignment::kCenter;
    else if (paragraph == "justified") a = TextAlignment::kJustified;
  }
  // Pango mirrors alignment for right-to-left paragraphs; the toolkit's
  // left and right are absolute, natural follows the paragraph.
  switch (a) {
    case TextAlignment::kCenter: return PANGO_ALIGN_CENTER;
    case TextAlignment::kLeft: return rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    case TextAlignment::kRight: return rtl ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    default: return PANGO_ALIGN_LEFT;
  }
}

}  // namespace

// One line to draw: a layout and the number of the line within it. Lines added by layOutRest share
// one layout, with a separate reference for each piece.
struct TextLayout::Piece {
  PangoLayout* layout = nullptr;
  int line = 0;
  double x = 0, y = 0;  // the layout's origin in ours
  size_t byteOffset = 0;  // of the layout's text in the whole
  ~Piece() {
    if (layout) g_object_unref(layout);
  }
};

TextLayout::TextLayout(const text::AttributedString& text, const TextLayoutOptions& options) {
  layOut(text, options);
}

// Defined here, where Piece is complete, because destroying the unique_ptrs in pieces_ needs the
// full type.
TextLayout::~TextLayout() = default;

bool TextLayout::rightToLeft() const { return !lines_.empty() && lines_.front().rightToLeft; }

void TextLayout::layOut(const text::AttributedString& text, const TextLayoutOptions& options) {
  // 0 stands for no width limit, which a negative or non-finite width also becomes. The cap of 1e6
  // keeps the width in Pango units, 1.024e9, within an int.
  const double width = options.width > 0 && std::isfinite(options.width) ? std::min(options.width, 1e6) : 0;
  const bool truncating = options.lineBreak == LineBreakMode::kTruncateTail ||
                          options.lineBreak == LineBreakMode::kTruncateHead ||
                          options.lineBreak == LineBreakMode::kTruncateMiddle;
  const PangoEllipsizeMode ellipsis = options.lineBreak == LineBreakMode::kTruncateHead   ? PANGO_ELLIPSIZE_START
                                      : options.lineBreak == LineBreakMode::kTruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                            : PANGO_ELLIPSIZE_END;
  PangoFontDescription* font = pango_font_description_from_string(options.font.description().c_str());

  // Shapes the bytes from fromByte up to toByte into a new layout, which the caller must unref. A
  // w of 0 leaves the lines unwrapped and turns ellipsizing off.
  auto makeLayout = [&](const Source& src, size_t fromByte, double w, bool ellipsize, int heightLines,
                        size_t toByte = std::string::npos) {
    PangoLayout* layout = pango_layout_new(internal::FontLibrary::context());
    pango_layout_set_font_description(layout, font);
    toByte = std::min(toByte, src.utf8.size());
    pango_layout_set_text(layout, src.utf8.data() + fromByte, int(toByte - fromByte));
    PangoAttrList* attrs = pango_attr_list_copy(src.attrs);
    // Takes fromByte positions off the front, so an attribute at byte 40 of the whole comes to
    // byte 0 of a layout that starts at 40. This is done on a copy because src.attrs serves
    // further layouts.
    if (fromByte) pango_attr_list_update(attrs, 0, int(fromByte), 0);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    const bool rtl = firstStrongIsRightToLeft(src.utf8.data() + fromByte, src.utf8.size() - fromByte);
    pango_layout_set_auto_dir(layout, TRUE);
    pango_layout_set_alignment(layout, alignmentFor(options.alignment, src.alignment, rtl));
    pango_layout_set_justify(layout, options.alignment == TextAlignment::kJustified);
    pango_layout_set_spacing(layout, int(options.lineSpacing * kUnit));
    if (w > 0) {
      pango_layout_set_width(layout, int(w * kUnit));
      pango_layout_set_wrap(layout, options.lineBreak == LineBreakMode::kCharWrap ? PANGO_WRAP_CHAR
                                                                                  : PANGO_WRAP_WORD_CHAR);
    }
    if (ellipsize && w > 0) {
      pango_layout_set_ellipsize(layout, ellipsis);
      // Pango takes a negative height as a number of lines per paragraph, not as a length. A text
      // with several paragraphs can still exceed the limit, so layOutRest cuts the count itself.
      pango_layout_set_height(layout, -std::max(1, heightLines));
    }
    return layout;
  };

  // Shrinking: one line wider than the width gets smaller fonts.
  double scale = 1;
  if (options.minimumScaleFactor > 0 && options.minimumScaleFactor < 1 && width > 0 && options.maxLines == 1) {
    auto naturalWidth = [&](double s) {
      Source probe;
      build(text, s, options.color, probe);
      PangoLayout* natural = makeLayout(probe, 0, 0, false, 0);
      int w = 0, h = 0;
      pango_layout_get_size(natural, &w, &h);
      g_object_unref(natural);
      return w / kUnit;
    };
    const double full = naturalWidth(1);
    if (full > width) {
      // Glyph advances do not scale exactly linearly: step down until it fits.
      scale = std::max(options.minimumScaleFactor, width / full);
      for (int i = 0; i < 20 && scale > options.minimumScaleFactor && naturalWidth(scale) > width; ++i)
        scale = std::max(options.minimumScaleFactor, scale * 0.99);
    }
  }
  scale_ = scale;
  Source src;
  build(text, scale, options.color, src);

  auto addLine = [&](PangoLayout* layout, int index, double x, double y, size_t byteOffset) {
    // The iterator gives extents and baseline measured from the layout's top, whereas a line's own
    // extents are measured from its baseline.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    for (int i = 0; i < index; ++i) pango_layout_iter_next_line(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double baseline = pango_layout_iter_get_baseline(iter) / kUnit;
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    pango_layout_iter_free(iter);
    Line out;
    const char* base = pango_layout_get_text(layout);
    out.text.assign(base + line->start_index, size_t(line->length));
    if (pango_layout_is_ellipsized(layout) && index == pango_layout_get_line_count(layout) - 1) {
      // The shown characters are the glyph runs'; the ellipsis is U+2026.
      out.text = std::string(base + line->start_index, size_t(line->length));
      out.text += "\u2026";
    }
    out.frame = image::makeRect(x + logical.x / kUnit, y + logical.y / kUnit, logical.width / kUnit,
                                logical.height / kUnit);
    out.baseline = y + baseline;
    out.rightToLeft = line->resolved_dir == PANGO_DIRECTION_RTL;
    for (const auto& a : src.attachments) {
      // a.byte counts in the whole text, start_index in this layout: with byteOffset 40,
      // start_index 10 and length 20 the line holds bytes 50 to 69.
      if (a.byte < byteOffset + size_t(line->start_index) ||
          a.byte >= byteOffset + size_t(line->start_index + line->length))
        continue;
      PangoRectangle pos;
      pango_layout_index_to_pos(layout, int(a.byte - byteOffset), &pos);
      attachments_.push_back({a.name, image::makeRect(x + pos.x / kUnit, y + baseline - a.height,
                                                      pos.width / kUnit, a.height)});
    }
    lines_.push_back(out);
    auto piece = std::make_unique<Piece>();
    piece->layout = layout;
    g_object_ref(layout);
    piece->line = index;
    piece->x = x;
    piece->y = y;
    piece->byteOffset = byteOffset;
    pieces_.push_back(std::move(piece));
  };

  // The text from a byte on, in lines of the full width from y down, as
  // many as the line limit leaves.
  auto layOutRest = [&](size_t start, double y) {
    // 0 means no limit here. A used-up limit cannot be mistaken for it, since the loop below calls
    // this only while lines remain.
    const int left = options.maxLines > 0 ? options.maxLines - int(lines_.size()) : 0;
    PangoLayout* layout = makeLayout(src, start, width, truncating && left > 0, left);
    const int count = pango_layout_get_line_count(layout);
    int shown = count;
    if (left > 0 && count > left) {
      shown = left;
      truncated_ = true;
    }
    if (pango_layout_is_ellipsized(layout)) truncated_ = true;
    // Pango makes one empty line even for empty text; it is not recorded, so lines_ stays empty
    // and size() is 0 by 0.
    if (start < src.utf8.size())
      for (int i = 0; i < shown; ++i) addLine(layout, i, 0, y, start);
    g_object_unref(layout);
  };

  const bool exclusions = !options.exclusions.empty() && width > 0;
  if (!exclusions) {
    layOutRest(0, 0);
  } else {
    size_t start = 0;
    double y = 0;
    // A line's height is not known until it is shaped, so the height of options.font stands in for
    // it when looking for rectangles to avoid.
    const double probeHeight = options.font.lineHeight() * scale;
    while (start < src.utf8.size() && (options.maxLines <= 0 || int(lines_.size()) < options.maxLines)) {
      // Below every rectangle the rest is one layout, shaped once.
      if (std::all_of(options.exclusions.begin(), options.exclusions.end(), [&](const image::Rect& r) {
            return r.origin.y + r.size.height <= y || r.size.width <= 0;
          })) {
        layOutRest(start, y);
        start = src.utf8.size();
        break;
      }
      // The band this line takes; its width is the wider part beside any rectangle it crosses.
      double x = 0, w = width;
      for (const auto& r : options.exclusions) {
        if (r.origin.y >= y + probeHeight || r.origin.y + r.size.height <= y || r.size.width <= 0) continue;
        // With a width of 300 and one rectangle from 50 to 150, the left part is 50 and the right
        // part 150, so the line gets x = 150 and w = 150. Equal parts go to the left.
        const double left = std::max(0.0, r.origin.x - x);
        const double rightStart = r.origin.x + r.size.width;
        const double right = std::max(0.0, x + w - rightStart);
        if (left >= right) {
          w = left;
        } else {
          w = right;
          x = rightStart;
        }
      }
      // Less than one unit is free here, so the line moves down by one band height; the bound ends
      // the search where a rectangle blocks the full width far down.
      if (w < 1) {
        y += probeHeight;
        if (y > 1e6) break;
        continue;
      }
      const bool last = options.maxLines > 0 && int(lines_.size()) == options.maxLines - 1;
      // Only what the line can hold is shaped, not the whole rest for every
      // line: a prefix laid out in two lines or more breaks its first line
      // where the whole would (a break depends on the text up to it), so the
      // prefix grows until it does. It holds the first strong character,
      // which sets the paragraph's direction. An ellipsized line needs all.
      size_t length = src.utf8.size() - start;
      // A first guess in bytes, at 0.4 of the font size per byte: w = 300 and size 20 give 300 / 8
      // + 16, cut to 53. A retry doubles it.
      if (!(truncating && last))
        length = std::max(firstStrongEnd(src.utf8.data() + start, length),
                          size_t(w / (0.4 * std::max(1.0, options.font.size() * scale))) + 16);
      PangoLayout* layout = nullptr;
      for (;;) {
        // The end moves forward over continuation bytes so that the prefix does not split a
        // character, which Pango would take as invalid text.
        size_t to = std::min(src.utf8.size(), start + length);
        while (to < src.utf8.size() && (static_cast<unsigned char>(src.utf8[to]) & 0xC0) == 0x80) ++to;
        layout = makeLayout(src, start, w, truncating && last, 1, to);
        if (to == src.utf8.size() || pango_layout_get_line_count(layout) > 1) break;
        g_object_unref(layout);
        length *= 2;
      }
      // The next line starts where the second one does, past any paragraph break; the first line's
      // length leaves such a break out.
      PangoLayoutLine* second = pango_layout_get_line_count(layout) > 1 ? pango_layout_get_line_readonly(layout, 1)
                                                                        : nullptr;
      if (pango_layout_is_ellipsized(layout)) truncated_ = true;
      addLine(layout, 0, x, y, start);
      PangoRectangle logical;
      pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
      y += logical.height / kUnit + options.lineSpacing;
      const size_t next = second ? start + size_t(second->start_index) : src.utf8.size();
      g_object_unref(layout);
      if (next <= start) break;
      start = next;
    }
    // Text left over by the line limit or by the downward bound counts as left out.
    if (start < src.utf8.size()) truncated_ = true;
  }
  pango_font_description_free(font);

  double maxX = 0, maxY = 0;
  for (const auto& l : lines_) {
    maxX = std::max(maxX, l.frame.origin.x + l.frame.size.width);
    maxY = std::max(maxY, l.frame.origin.y + l.frame.size.height);
  }
  // The width is measured from x = 0, so the gap before a centred line counts. Rounding up to 1/64
  // turns 100.01 into 100.015625 and keeps the width from falling short of the lines.
  size_ = {std::ceil(maxX * 64) / 64, maxY};
}

bool TextLayout::startsRightToLeft(std::string_view utf8) {
  // Valid UTF-8 only: the walk stops at the first byte that is not.
  return firstStrongIsRightToLeft(utf8.data(), utf8.size());
}

void TextLayout::draw(cairo_t* cr, image::Point origin, const ImageResolver& images) const {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& p = *pieces_[i];
    PangoLayoutLine* line = pango_layout_get_line_readonly(p.layout, p.line);
    if (!line) continue;
    PangoLayoutIter* iter = pango_layout_get_iter(p.layout);
    for (int k = 0; k < p.line; ++k) pango_layout_iter_next_line(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double baseline = pango_layout_iter_get_baseline(iter) / kUnit;
    pango_layout_iter_free(iter);
    cairo_move_to(cr, origin.x + p.x + logical.x / kUnit, origin.y + p.y + baseline);
    pango_cairo_show_layout_line(cr, line);
  }
  // The shapes have already reserved the attachments' space, so without a resolver or an image a
  // gap stays in the line.
  if (!images) return;
  for (const auto& a : attachments_) {
    image::ImageRef img = images(a.name);
    if (!img || img->bitmap().empty() || a.frame.size.width <= 0 || a.frame.size.height <= 0) continue;
    // Save and restore keep one image's offset and scale away from the next. The scale maps pixels
    // to the frame: 40 pixels into a width of 20 gives 0.5.
    cairo_save(cr);
    cairo_translate(cr, origin.x + a.frame.origin.x, origin.y + a.frame.origin.y);
    cairo_scale(cr, a.frame.size.width / img->pixelWidth(), a.frame.size.height / img->pixelHeight());
    cairo_set_source_surface(cr, img->bitmap().surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

}  // namespace plat::ui
