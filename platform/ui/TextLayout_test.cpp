/*
 * Checks TextLayout by comparing the frames, text and flags of its lines with values found another
 * way: metrics read from the font file with HarfBuzz, multiples of the font's line height, or a
 * second, plainer layout of the same text. The layout tests fill a TextLayoutOptions, build a
 * layout and read it back. Several go on changing the same options object, so a later layout keeps
 * what was set for the earlier ones. The metrics test needs the DejaVu fonts at their usual Linux
 * path. Only the attachment test draws, into a bitmap whose pixel it reads.
 */
#include "platform/ui/TextLayout.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text/AttributedString.h"

namespace plat::ui {
namespace {

using text::AttributedString;

// Distances in points. The descender is positive below the baseline, and a metric the file does
// not state stays 0.
struct FileMetrics {
  double ascender = 0, descender = 0, capHeight = 0, lineGap = 0;
};

// The face's metrics as its file states them, at a size in points.
FileMetrics readMetrics(const std::string& file, double size) {
  FileMetrics m;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  EXPECT_NE(blob, nullptr) << file;
  // EXPECT_NE records the failure but does not return, so this check keeps a null blob from the
  // calls below; the caller then compares against zeros.
  if (!blob) return m;
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  // A new HarfBuzz font is scaled to its units per em, so positions come back in font units. With
  // 2048 units per em and a size of 20, a value of 1024 becomes 10 points.
  const double perUnit = size / hb_face_get_upem(face);
  hb_position_t v = 0;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) m.ascender = v * perUnit;
  // The file states depths below the baseline as negative numbers; the sign is turned to match
  // Font::descender().
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) m.descender = -v * perUnit;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &v)) m.lineGap = v * perUnit;
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) m.capHeight = v * perUnit;
  // The font holds a reference to the face and the face one to the blob, so dropping the three
  // references taken here frees them all.
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return m;
}

// ASCII with single spaces, long enough to fill at least three lines of the 20-point font at a
// width of 300.
const char* kWords =
    "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly and a wise old owl "
    "lived in an oak";

TEST(TextLayoutMetricsTest, FontMetricsAreTheFaceFilesAtItsSize) {
  for (const Font& f : {Font::preferred(TextStyle::kBody), Font::system(40, true), Font("DejaVu Serif", 17.5)}) {
    const std::string file = f.file();
    // Shows that the font resolved to a DejaVu file before its metrics are compared.
    ASSERT_NE(file.find("/usr/share/fonts/truetype/dejavu/"), std::string::npos) << file;
    const FileMetrics m = readMetrics(file, f.size());
    EXPECT_NEAR(f.ascender(), m.ascender, 1.0 / 64) << f.description();
    EXPECT_NEAR(f.descender(), m.descender, 1.0 / 64);
    EXPECT_NEAR(f.capHeight(), m.capHeight, 1.0 / 64);
    // The line height includes the file's line gap, not just ascender and descender.
    EXPECT_NEAR(f.lineHeight(), m.ascender + m.descender + m.lineGap, 1.0 / 64);
  }
  // The flag must select another face file, not restyle the same one.
  EXPECT_NE(Font::system(20, true).file(), Font::system(20).file());
}

TEST(TextLayoutLinesTest, LinesAreTheFontsLineHeightApartAndFitTheirHeight) {
  TextLayoutOptions o;
  o.width = 300;
  o.font = Font::system(20);
  TextLayout all(AttributedString::fromUTF8(kWords), o);
  ASSERT_GE(all.lines().size(), 3u);
  const double lh = o.font.lineHeight();
  for (size_t i = 0; i < all.lines().size(); ++i) {
    // Tops are exact multiples of the line height: the third line starts at 2 * lh. The small
    // tolerance allows for rounding.
    EXPECT_NEAR(all.lines()[i].frame.origin.y, i * lh, 0.01);
    EXPECT_LE(all.lines()[i].frame.size.width, 300.01);
  }
  EXPECT_NEAR(all.size().height, all.lines().size() * lh, 0.01);
  EXPECT_FALSE(all.truncated());
}

TEST(TextLayoutLinesTest, LineLimitTruncatesTheLastLineWithAnEllipsisOrClips) {
  TextLayoutOptions o;
  o.width = 300;
  o.maxLines = 2;
  o.font = Font::system(20);
  o.lineBreak = LineBreakMode::kTruncateTail;
  TextLayout cut(AttributedString::fromUTF8(kWords), o);
  ASSERT_EQ(cut.lines().size(), 2u);
  EXPECT_TRUE(cut.truncated());
  const std::string& last = cut.lines()[1].text;
  // The ellipsis U+2026 takes three bytes in UTF-8, so the last three bytes of the line must be
  // exactly that character.
  EXPECT_EQ(last.substr(last.size() - 3), "\u2026");
  o.lineBreak = LineBreakMode::kWordWrap;
  TextLayout clipped(AttributedString::fromUTF8(kWords), o);
  ASSERT_EQ(clipped.lines().size(), 2u);
  // Word wrapping adds no ellipsis, yet text left out by the line limit still counts as truncated.
  EXPECT_TRUE(clipped.truncated());
  EXPECT_EQ(clipped.lines()[1].text.find("\u2026"), std::string::npos);
  o.maxLines = 20;
  TextLayout fits(AttributedString::fromUTF8("short"), o);
  EXPECT_FALSE(fits.truncated());
}

TEST(TextLayoutLinesTest, ShrinkingScalesTheFontUntilTheLineFits) {
  TextLayoutOptions o;
  o.width = 200;
  o.maxLines = 1;
  o.font = Font::system(30);
  o.lineBreak = LineBreakMode::kTruncateTail;
  o.minimumScaleFactor = 0.2;
  TextLayout shrunk(AttributedString::fromUTF8("A title too wide for its label"), o);
  EXPECT_LT(shrunk.fontScale(), 1);
  // The scale stays within the minimum: at 0.2 the 30-point font may go down to 6 points.
  EXPECT_GE(shrunk.fontScale(), 0.2);
  EXPECT_LE(shrunk.size().width, 200.5);
  EXPECT_FALSE(shrunk.truncated());
  o.minimumScaleFactor = 0.9;  // not allowed far enough: truncated at 90 %
  TextLayout limited(AttributedString::fromUTF8("A title too wide for its label"), o);
  // The scale stops exactly at the minimum, and the break mode then cuts what still does not fit.
  EXPECT_DOUBLE_EQ(limited.fontScale(), 0.9);
  EXPECT_TRUE(limited.truncated());
}

TEST(TextLayoutLinesTest, LinesFlowAroundAnExclusionRectangle) {
  TextLayoutOptions o;
  o.width = 400;
  o.font = Font::system(20);
  const double lh = o.font.lineHeight();
  // The rectangle spans 1.2 to 2.7 line heights. Lines start at 0, 1, 2 and 3 line heights, so
  // those at index 1 and 2 overlap it and the one at index 3 starts below it.
  const image::Rect ex = image::makeRect(250, lh * 1.2, 150, lh * 1.5);  // crosses lines 2 and 3
  o.exclusions = {ex};
  TextLayout around(AttributedString::fromUTF8(std::string(kWords) + " " + kWords), o);
  ASSERT_GE(around.lines().size(), 4u);
  for (const auto& l : around.lines()) {
    const bool crosses = l.frame.origin.y < ex.origin.y + ex.size.height && l.frame.origin.y + lh > ex.origin.y;
    if (crosses) {
      EXPECT_LE(l.frame.origin.x + l.frame.size.width, 250.01) << l.text;
    }
  }
  // Lines beside the rectangle are shorter than those that are not.
  EXPECT_LT(around.lines()[1].frame.size.width, 251);
  // The first line ends at one line height, above the rectangle, so it may use the full 400.
  EXPECT_GT(around.lines()[0].frame.size.width, 300);
}

// Beside a rectangle that crosses the first line only, that line breaks as
// the text does at the narrower width, and the rest as the text after it
// does at the full width: however long the text, whatever comes first.
TEST(TextLayoutLinesTest, LinesBesideAndBelowARectangleBreakAsPlainLayoutsOfTheirText) {
  // One word without a break opportunity, wider than every width tried, so it has to be split
  // inside the word.
  const std::string longWord(300, 'x');
  const std::string cases[] = {
      std::string(kWords) + " " + kWords + " " + kWords,
      longWord + " " + kWords,
      "12345 67890 ... \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd " + std::string(kWords),
      "\u00e9t\u00e9 \u00e0 la plage, caf\u00e9 cr\u00e8me " + std::string(kWords),
      "Short.",
  };
  for (const std::string& text : cases) {
    for (const double width : {120.0, 400.0, 1000.0}) {
      TextLayoutOptions o;
      o.width = width;
      o.font = Font::system(20);
      const double lh = o.font.lineHeight();
      // Covers the right quarter of the first line's upper half. At a width of 400 it spans 300 to
      // 400 and leaves 300 for the text, the width given to the narrow layout below.
      o.exclusions = {image::makeRect(width * 0.75, 0, width * 0.25, lh * 0.5)};
      TextLayout around(AttributedString::fromUTF8(text), o);
      o.exclusions.clear();
      o.width = width * 0.75;
      TextLayout narrow(AttributedString::fromUTF8(text), o);
      ASSERT_FALSE(around.lines().empty());
      EXPECT_EQ(around.lines()[0].text, narrow.lines()[0].text) << width << " " << text;
      const size_t used = around.lines()[0].text.size();
      // substr throws for an offset past the end, so this must hold before the remaining text is
      // cut off.
      ASSERT_LE(used, text.size());
      o.width = width;
      TextLayout rest(AttributedString::fromUTF8(text.substr(used)), o);
      // When the text fits on the first line both lists must be empty, so an empty remainder has
      // to lay out to no lines.
      std::vector<std::string> below, plain;
      for (size_t i = 1; i < around.lines().size(); ++i) below.push_back(around.lines()[i].text);
      for (const auto& l : rest.lines()) plain.push_back(l.text);
      EXPECT_EQ(below, plain) << width << " " << text;
    }
  }
}

TEST(TextLayoutLinesTest, RightToLeftParagraphsAlignNaturallyRight) {
  TextLayoutOptions o;
  o.width = 400;
  o.font = Font::system(20);
  TextLayout hebrew(AttributedString::fromUTF8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"), o);
  ASSERT_EQ(hebrew.lines().size(), 1u);
  EXPECT_TRUE(hebrew.rightToLeft());
  const auto& line = hebrew.lines()[0];
  // With natural alignment the right edge of a right-to-left line meets the full width.
  EXPECT_NEAR(line.frame.origin.x + line.frame.size.width, 400, 0.5);
  // An explicit alignment wins over the paragraph's direction, which is still reported as right to
  // left.
  o.alignment = TextAlignment::kLeft;
  TextLayout left(AttributedString::fromUTF8("\u0645\u0631\u062d\u0628\u0627"), o);
  EXPECT_TRUE(left.rightToLeft());
  EXPECT_NEAR(left.lines()[0].frame.origin.x, 0, 0.5);
  TextLayout latin(AttributedString::fromUTF8("Hello"), TextLayoutOptions{});
  EXPECT_FALSE(latin.rightToLeft());
}

TEST(TextLayoutLinesTest, AttachmentsTakeTheirSizeOnTheBaselineAndDrawTheirImage) {
  AttributedString s = AttributedString::fromUTF8("Art ");
  // U+FFFC, the object replacement character, holds the attachment's place in the text; its
  // attributes give the name and the size.
  s.append(u"\uFFFC", {{kAttachmentAttributeName,
                        Value::dictionary({{"name", Value::string("dot")}, {"width", Value::float64(24)},
                                           {"height", Value::float64(18)}})}});
  s.append(u" here", {});
  TextLayoutOptions o;
  o.font = Font::system(20);
  TextLayout l(s, o);
  ASSERT_EQ(l.attachments().size(), 1u);
  const auto& a = l.attachments()[0];
  EXPECT_EQ(a.name, "dot");
  EXPECT_NEAR(a.frame.size.width, 24, 0.01);
  EXPECT_NEAR(a.frame.size.height, 18, 0.01);
  // The attachment stands on the baseline, its bottom edge at the line's baseline.
  EXPECT_NEAR(a.frame.origin.y + a.frame.size.height, l.lines()[0].baseline, 0.01);

  auto dot = image::Bitmap::make(4, 4);
  ASSERT_TRUE(dot.ok());
  cairo_t* d = cairo_create(dot->surface());
  cairo_set_source_rgb(d, 0, 1, 0);
  cairo_paint(d);
  cairo_destroy(d);
  auto canvas = image::Bitmap::make(200, 60);
  ASSERT_TRUE(canvas.ok());
  cairo_t* cr = cairo_create(canvas->surface());
  l.draw(cr, {0, 0}, [&](const std::string& name) { return name == "dot" ? image::Image::make(*dot) : nullptr; });
  cairo_destroy(cr);
  canvas->flush();
  // Samples the middle of the 24 by 18 frame. The image is only 4 by 4 pixels, so opaque green
  // here also shows that it was scaled to the frame.
  EXPECT_EQ(canvas->pixelARGB(int(a.frame.origin.x + 12), int(a.frame.origin.y + 9)), 0xFF00FF00u);
}

TEST(TextLayoutLinesTest, MarkupIsShownAsItsCharacters) {
  // A markup parser would turn this into "bold &"; tags and entity must come through unchanged.
  TextLayout l(AttributedString::fromUTF8("<b>bold</b> &amp;"), TextLayoutOptions{});
  ASSERT_EQ(l.lines().size(), 1u);
  EXPECT_EQ(l.lines()[0].text, "<b>bold</b> &amp;");
}

}  // namespace
}  // namespace plat::ui
