// RWHTMLStripper: a scanner that turns an HTML body into plain text with a
// line break for each block tag ("p", "br", "li", "div", "img"; lists
// tracked when convertListItems is on). Tag names are compared exactly (case
// matters). No parser: the text is cut at "<" and ">". A stripper keeps its
// list stack between calls; one thread at a time.
//
//   std::optional<std::string> text = RWHTMLStripper::extractPlainTextBody(html);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RWHTMLStripper {
 public:
  static std::optional<std::string> extractPlainTextBody(std::optional<std::string_view> html);

  // The text between "<body>" and "</body>", or the whole text when no such
  // part holds anything.
  std::optional<std::string> htmlBody(std::optional<std::string_view> html);
  std::optional<std::string> stripHTMLString(std::optional<std::string_view> html);
  std::optional<std::string> replacementStringForTag(std::string_view tag, bool isStartTag);

  bool convertListItems = false;
  std::vector<std::string>& enclosingListTags();
  uint64_t orderedListItemCount = 0;

 private:
  std::vector<std::string> enclosingListTags_;
};
