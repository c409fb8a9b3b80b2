/*
 * Trims styled text, fills "%@" templates and turns HTML into styled text. The HTML path cuts
 * frame tags from the raw markup, parses the rest and walks the document. During the walk the
 * start and end callbacks keep nesting counters and a stack of links and insert line breaks, and
 * the text callback reads that state to style each run. The callbacks share it by reference, so it
 * has to outlive the walk.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/AttributedStringRWAdditions.h"

#include <unicode/uchar.h>

#include <string>

#include "platform/xml/HtmlDocument.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"

using plat::text::AttributedString;
using plat::text::Attributes;

namespace {

// Looks at one UTF-16 unit at a time; half of a surrogate pair is not a space separator and so
// does not match. The no-break space does match.
bool isWhitespaceOrNewline(char16_t c) {
  return c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
         u_charType(c) == U_SPACE_SEPARATOR;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Removes every match of "</?\s*i?frame[^>]*>", case ignored.
std::string withoutFrameTags(std::string_view s) {
  // Just the tags go, and what stands between them stays: a<iframe src="x">b</iframe>c becomes
  // abc. The name is tested as a prefix, so a frameset tag goes too.
  std::string out;
  out.reserve(s.size());
  // Once no ">" follows, no later tag can close either: without this, a
  // description of unclosed "<frame" tags was searched to its end once per
  // tag (seconds for a few megabytes).
  bool closable = true;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<' && closable) {
      size_t j = i + 1;
      if (j < s.size() && s[j] == '/') ++j;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r' || s[j] == '\f' || s[j] == '\v')) ++j;
      if (j < s.size() && lower(s[j]) == 'i') {
        // "i" is optional: try with it, then without.
        const std::string_view rest = s.substr(j + 1);
        if (!(rest.size() >= 5 && lower(rest[0]) == 'f')) {
          // fall through to the plain "frame" test below
        } else {
          ++j;
        }
      }
      static constexpr std::string_view kFrame = "frame";
      // `j` is at most the size, so the subtraction can't wrap, and the length test keeps the
      // comparison below inside the text.
      bool frame = s.size() - j >= kFrame.size();
      for (size_t k = 0; frame && k < kFrame.size(); ++k) frame = lower(s[j + k]) == kFrame[k];
      if (frame) {
        const size_t close = s.find('>', j + kFrame.size());
        if (close != std::string_view::npos) {
          i = close + 1;
          continue;
        }
        closable = false;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

bool linkHasHost(const std::string& url) {
  const auto c = URLRWAdditions::components(url);
  if (!c.hasAuthority) return false;
  // The host starts after the last "@", and a port may follow it: user@host:80 leaves host:80 and
  // passes, user@:80 leaves :80 and fails.
  std::string host = c.authority.substr(c.authority.rfind('@') == std::string::npos ? 0 : c.authority.rfind('@') + 1);
  return !host.empty() && host[0] != ':';
}

}  // namespace

AttributedString AttributedStringRWAdditions::attributedStringByTrimmingCharactersInCharacterSet(
    const AttributedString& s, const CharacterSet& set) {
  const std::u16string& t = s.text();
  size_t first = 0;
  while (first < t.size() && set(t[first])) ++first;
  // `last` is an exclusive end and stops at `first`, so text made up of trimmed characters ends
  // with both equal and gives an empty string.
  size_t last = t.size();
  while (last > first && set(t[last - 1])) --last;
  if (first >= last) return AttributedString();
  return s.substring({first, last - first});
}

AttributedString AttributedStringRWAdditions::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(
    const AttributedString& s) {
  // U+FFFC is the character that stands for an embedded object, so attachments at either end are
  // trimmed along with the white space.
  static const CharacterSet set = [](char16_t c) { return c == 0xFFFC || isWhitespaceOrNewline(c); };
  return attributedStringByTrimmingCharactersInCharacterSet(s, set);
}

AttributedString AttributedStringRWAdditions::attributedStringWithTemplateString(
    std::string_view templateText, const Attributes& baseAttributes, const Attributes& snippetAttributes,
    const std::vector<std::string_view>& snippets) {
  AttributedString out = AttributedString::fromUTF8(templateText, baseAttributes);
  Attributes snippetStyle = baseAttributes;
  // A snippet starts from the base style, and its own attributes win where both set the same key.
  for (const auto& [k, v] : snippetAttributes) snippetStyle[k] = v;
  size_t searchFrom = 0;
  for (std::string_view snippet : snippets) {
    const size_t at = out.text().find(u"%@", searchFrom);
    // Placeholders beyond the last snippet stay in the text as "%@", and snippets beyond the last
    // placeholder are ignored.
    if (at == std::u16string::npos) break;
    AttributedString piece = AttributedString::fromUTF8(snippet, snippetStyle);
    out.replace({at, 2}, piece);
    // Going on behind the inserted piece keeps a "%@" inside a snippet from being filled: "%@ by
    // %@" with "A%@" and "B" gives "A%@ by B".
    searchFrom = at + piece.length();
  }
  return out;
}

AttributedString AttributedStringRWAdditions::safeAttributedStringWithHTML(std::string_view html,
                                                                           const std::optional<Attributes>& attributes) {
  AttributedString out;
  const std::string cleaned = withoutFrameTags(html);
  auto doc = plat::xml::HtmlDocument::parse(cleaned);
  if (doc.ok()) {
    // Counters rather than flags, so that closing an inner b or strong leaves the text bold while
    // an outer one is still open.
    int bold = 0;
    int italic = 0;
    int paragraph = 0;
    int hidden = 0;
    std::vector<std::optional<std::string>> links;
    // Adds a break just where text stands on the current line, so nested or adjacent blocks share
    // one break and the result does not begin with a block's break.
    auto newline = [&out] {
      if (!out.empty() && out.text().back() != u'\n') out.append(u"\n", {});
    };
    plat::xml::HtmlDocument::Visitor v;
    v.start = [&](std::string_view name, const auto& attribute) {
      if (name == "script" || name == "style" || name == "head" || name == "title" || name == "noscript" ||
          name == "object" || name == "embed" || name == "svg" || name == "math")
        ++hidden;
      else if (name == "b" || name == "strong") ++bold;
      else if (name == "i" || name == "em") ++italic;
      else if (name == "br") out.append(u"\n", paragraph ? Attributes{{plat::text::kParagraphStyleAttributeName, plat::Value::string("paragraph")}} : Attributes{});
      else if (name == "p" || name == "div" || name == "li" || name == "blockquote") {
        newline();
        if (name == "p") ++paragraph;
      } else if (name == "a") {
        std::string href = attribute("href");
        // A link without a host is pushed as nullopt rather than skipped, so that the pop at its
        // end tag removes its own entry and not an outer link's.
        links.push_back(linkHasHost(href) ? std::optional<std::string>(href) : std::nullopt);
      }
    };
    v.end = [&](std::string_view name) {
      if (name == "script" || name == "style" || name == "head" || name == "title" || name == "noscript" ||
          name == "object" || name == "embed" || name == "svg" || name == "math")
        --hidden;
      else if (name == "b" || name == "strong") --bold;
      else if (name == "i" || name == "em") --italic;
      else if (name == "p") {
        --paragraph;
        newline();
      } else if (name == "div" || name == "li" || name == "blockquote") newline();
      else if (name == "a" && !links.empty()) links.pop_back();
    };
    v.text = [&](std::string_view text) {
      if (hidden > 0) return;
      // Runs of white space show as one space, as a browser lays them out.
      std::u16string t;
      for (char16_t c : plat::text::toUTF16(text)) {
        if (isWhitespaceOrNewline(c)) {
          // A run of white space can span two text nodes, so a space at the start of a node is
          // judged by the end of the output: "a " followed by " b" gives "a b".
          const bool atLineStart = t.empty() ? (out.empty() || out.text().back() == u'\n' || out.text().back() == u' ')
                                             : t.back() == u' ';
          if (!atLineStart) t.push_back(u' ');
        } else {
          t.push_back(c);
        }
      }
      // White space between two blocks collapses to nothing here and leaves no empty run.
      if (t.empty()) return;
      Attributes a;
      if (paragraph > 0) a[plat::text::kParagraphStyleAttributeName] = plat::Value::string("paragraph");
      if (bold > 0 || italic > 0)
        a[plat::text::kEmphasisAttributeName] =
            plat::Value::string(bold > 0 && italic > 0 ? "bold italic" : bold > 0 ? "bold" : "italic");
      // Searches from the innermost link outwards and takes the first that has a host, so text in
      // a hostless link inside a good one still gets the outer target.
      for (auto it = links.rbegin(); it != links.rend(); ++it) {
        if (*it) {
          a[plat::text::kLinkAttributeName] = plat::Value::string(**it);
          break;
        }
      }
      out.append(t, a);
    };
    (*doc)->walk(v);
  }
  // The range covers the whole output, inserted line breaks included. When parsing failed the
  // output is empty, and so is the range.
  if (attributes && !attributes->empty()) out.addAttributes({0, out.length()}, *attributes);
  return out;
}
