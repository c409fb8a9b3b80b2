/*
 * Cuts HTML at its angle brackets into runs of text and tags, keeps the text and puts line breaks
 * in place of some tags. extractPlainTextBody first narrows the input to its body, then strips it.
 * stripHTMLString hands each tag name to replacementStringForTag, which answers the text to insert
 * and also updates the list stack and the item counter. Both outlive a call, so the static entry
 * point works on a new stripper each time.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWHTMLStripper.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text/Format.h"

namespace {

// The tab is a control character, not a space separator, so it is named apart. The category
// includes the no-break space.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
bool isNewline(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Steps by whole code points from both ends, so a multi-byte space is never cut in half. A
// malformed byte gives a negative c and stops the trimming there. The result is a view into the
// bytes of s and lives no longer than they do.
template <typename Pred>
std::string_view trim(std::string_view s, Pred in) {
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < n) {
    int32_t i = start;
    UChar32 c = 0;
    U8_NEXT(b, i, n, c);
    if (c < 0 || !in(c)) break;
    start = i;
  }
  int32_t end = n;
  // When the first loop consumed everything, end equals start already and the result is empty.
  while (end > start) {
    int32_t i = end;
    UChar32 c = 0;
    U8_PREV(b, 0, i, c);
    if (c < 0 || !in(c)) break;
    end = i;
  }
  return s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Skips white space and line breaks (the body scanner's skipped set).
size_t skipBlanks(std::string_view s, size_t at) {
  while (at < s.size()) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(b, i, static_cast<int32_t>(s.size()), c);
    if (c < 0 || !(isBlank(c) || isNewline(c))) break;
    at = static_cast<size_t>(i);
  }
  return at;
}

}  // namespace

// Hands out the stack itself, not a copy: replacementStringForTag pushes and pops through this
// reference.
std::vector<std::string>& RWHTMLStripper::enclosingListTags() {
  if (enclosingListTags_.capacity() < 2) enclosingListTags_.reserve(2);
  return enclosingListTags_;
}

std::optional<std::string> RWHTMLStripper::extractPlainTextBody(std::optional<std::string_view> html) {
  if (!html) return std::nullopt;
  RWHTMLStripper stripper;
  stripper.convertListItems = true;
  // Kept in a local because the view passed to stripHTMLString points into it.
  auto body = stripper.htmlBody(html);
  return stripper.stripHTMLString(body);
}

// Joins the contents of all body parts: after each one the search goes on from its closing tag. A
// part without a closing tag runs to the end of the input.
std::optional<std::string> RWHTMLStripper::htmlBody(std::optional<std::string_view> html) {
  if (!html) return std::nullopt;
  const std::string_view s = *html;
  std::string result;
  size_t at = 0;
  while (at < s.size()) {
    at = skipBlanks(s, at);
    const size_t open = s.find("<body>", at);
    at = open == std::string_view::npos ? s.size() : open;
    // Steps over the six characters of "<body>".
    if (at < s.size()) at += 6;
    at = skipBlanks(s, at);
    if (at >= s.size()) break;
    const size_t close = s.find("</body>", at);
    const size_t end = close == std::string_view::npos ? s.size() : close;
    if (end > at) result.append(s.substr(at, end - at));
    at = end;
  }
  if (result.empty()) return std::string(s);
  return result;
}

// Answers nullopt when the tag adds no text. List tags change the stack and the counter even then,
// so a call matters beyond its result.
std::optional<std::string> RWHTMLStripper::replacementStringForTag(std::string_view tag, bool isStartTag) {
  if (tag == "li") {
    // Only the innermost list counts: an item of a "ul" inside an "ol" leaves the counter alone.
    if (isStartTag && convertListItems && !enclosingListTags().empty() && enclosingListTags().back() == "ol")
      ++orderedListItemCount;
    return isStartTag ? std::optional<std::string>("\n") : std::nullopt;
  }
  if (tag == "p" || tag == "br") return isStartTag ? std::optional<std::string>("\n") : std::nullopt;
  // Both the start and the end tag break the line, so "a<div>b</div>c" gives three lines.
  if (tag == "div" || tag == "img") return std::string("\n");
  if (tag == "ul" || tag == "ol") {
    if (!convertListItems) return std::nullopt;
    auto& stack = enclosingListTags();
    if (isStartTag) {
      if (tag == "ol") orderedListItemCount = 0;
      stack.emplace_back(tag);
      return std::nullopt;
    }
    // An end tag that doesn't match the innermost open list is ignored and leaves the stack as it
    // is.
    if (!stack.empty() && stack.back() == tag) {
      stack.pop_back();
      return std::string("\n");
    }
  }
  return std::nullopt;
}

// Each round takes the text up to "<", then the tag up to ">". For "a<br>b" it appends "a", a line
// break for "br", then "b".
std::optional<std::string> RWHTMLStripper::stripHTMLString(std::optional<std::string_view> html) {
  if (!html) return std::nullopt;
  const std::string_view s = *html;
  std::string result;
  size_t at = 0;
  while (at < s.size()) {
    const size_t lt = s.find('<', at);
    const size_t textEnd = lt == std::string_view::npos ? s.size() : lt;
    // Only blanks are trimmed here; line breaks within the source text stay.
    if (textEnd > at) result.append(trim(s.substr(at, textEnd - at), isBlank));
    at = textEnd;
    if (at < s.size()) ++at;
    const size_t gt = s.find('>', at);
    // Without a ">" the rest of the input counts as the tag, so "unclosed <tag" keeps only
    // "unclosed".
    const size_t tagEnd = gt == std::string_view::npos ? s.size() : gt;
    if (tagEnd > at) {
      const std::string_view tag = s.substr(at, tagEnd - at);
      std::string_view name;
      bool start = true;
      if (tag.front() == '/') {
        start = false;
        name = tag.substr(1);
      } else if (tag.back() == '/') {
        // A self-closing tag is treated as an end tag: "<br/>" adds nothing, while "<img/>" still
        // breaks the line.
        start = false;
        name = tag.substr(0, tag.find_first_of(" /"));
      } else {
        name = tag.substr(0, tag.find(' '));
      }
      name = trim(name, isBlank);
      // The call comes before the test of the last character, so list state is updated even when
      // the break is dropped because the result already ends in one.
      if (auto replacement = replacementStringForTag(name, start);
          replacement && (result.empty() || result.back() != '\n'))
        result += *replacement;
    }
    at = tagEnd;
    if (at < s.size()) ++at;
  }
  // References are decoded after the tags are cut, so a decoded "<" can't start a tag. "&amp;"
  // comes last: "&amp;lt;" must end as "&lt;", not "<".
  result = plat::text::replacingOccurrences(result, "&nbsp;", " ");
  result = plat::text::replacingOccurrences(result, "&lt;", "<");
  result = plat::text::replacingOccurrences(result, "&gt;", ">");
  result = plat::text::replacingOccurrences(result, "&amp;", "&");
  return std::string(trim(result, [](UChar32 c) { return isBlank(c) || isNewline(c); }));
}
