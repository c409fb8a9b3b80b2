// plat::markup::MarkupDocument: the documents a boot script presents, in a
// format of our own, read with plat::xml::SaxReader (no DTD, entities or
// network), at most kMaxBytes:
//
//   <menuBar>
//     <menuItem id="featured" title="Featured">
//       <text>Shown under the title on the framework's own screen</text>
//     </menuItem>
//   </menuBar>
//
// The root is menuBar, holding one or more menuItems with a non-empty
// title (id optional), each with any number of text children. Any other
// element, a menuItem outside menuBar, text outside a text element (white
// space aside), or an XML error refuses the whole document.
#pragma once

#include <string_view>
#include <vector>

#include "platform/markup/InterfaceElement.h"
#include "platform/status/StatusOr.h"

namespace plat::markup {

struct MarkupDocument {
  static constexpr size_t kMaxBytes = 256 * 1024;

  std::vector<InterfaceElement> menuItems;

  static StatusOr<MarkupDocument> parse(std::string_view text);
};

}  // namespace plat::markup
