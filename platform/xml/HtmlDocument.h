// plat::xml::HtmlDocument: an HTML fragment or document parsed by libxml2's
// HTML parser, read by walking its tree.
//
// Outside HTML (feed descriptions) is parsed with the network off, without
// loading any external entity or DTD (the process's external entity loader
// refuses everything), recovering from errors and reporting none: options
// recover, no errors, no warnings, no blank nodes, no network. Nothing a
// document names is ever fetched. Input bytes are taken as UTF-8.
//
// walk() visits the tree depth first in document order: an element's start,
// its children, its end; text nodes give their content, and so do CDATA
// nodes (libxml2 keeps the bodies of script and style as CDATA), to `cdata`
// when it is set, else to `text`. Element names are as libxml2 gives them
// (lower case). textContent() is the text nodes alone.
// A document is used by one thread at a time; parsing may run on any thread.
//
//   auto doc = plat::xml::HtmlDocument::parse("<p>Hello <b>you</b></p>");
//   if (doc.ok()) std::string text = (*doc)->textContent();   // "Hello you"
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"

namespace plat::xml {

class HtmlDocument {
 public:
  struct Visitor {
    std::function<void(std::string_view name, const std::function<std::string(std::string_view)>& attribute)> start;
    std::function<void(std::string_view name)> end;
    std::function<void(std::string_view text)> text;
    std::function<void(std::string_view text)> cdata;
  };

  // Errors: the parser made no document (empty or unusable input).
  static StatusOr<std::unique_ptr<HtmlDocument>> parse(std::string_view utf8);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  void walk(const Visitor& visitor) const;
  // Every text node's content, appended in document order (no script or
  // style body: those are CDATA).
  std::string textContent() const;

  // The parser options used (libxml2's HTML_PARSE_* bits), for reference.
  static int parserOptions();

 private:
  struct Impl;
  explicit HtmlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::xml
