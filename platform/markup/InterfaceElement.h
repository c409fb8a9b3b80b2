// plat::markup::InterfaceElement: one element of a presented document that
// the framework turns into a screen (a menuItem): its attributes, and the
// text lines its own screen shows under the title.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plat::markup {

struct InterfaceElement {
  // The attribute that names an element for the application.
  static constexpr std::string_view kCanonicalIdentifierKey = "id";

  std::string name;
  std::map<std::string, std::string, std::less<>> attributes;
  std::vector<std::string> texts;

  // Empty when absent.
  std::string attribute(std::string_view key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  std::string canonicalIdentifier() const { return attribute(kCanonicalIdentifierKey); }
  std::string title() const { return attribute("title"); }
};

}  // namespace plat::markup
