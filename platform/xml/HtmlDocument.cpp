/*
 * Turns UTF-8 bytes into a libxml2 tree owned by Impl, and reads that tree back through callbacks.
 * parse() is the one way to get an object, so the doc that walk() starts from is never null.
 * textContent() is a walk() whose visitor collects the text.
 */
#include "platform/xml/HtmlDocument.h"

#include "platform/xml/LibxmlSetup.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <vector>

namespace plat::xml {

struct HtmlDocument::Impl {
  htmlDocPtr doc = nullptr;
  ~Impl() {
    if (doc) xmlFreeDoc(doc);
  }
};

HtmlDocument::HtmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HtmlDocument::~HtmlDocument() = default;

int HtmlDocument::parserOptions() {
  return HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS | HTML_PARSE_NONET;
}

StatusOr<std::unique_ptr<HtmlDocument>> HtmlDocument::parse(std::string_view utf8) {
  prepareLibxml();
  if (utf8.empty()) return Status(StatusCode::kInvalidArgument, "empty HTML");
  // htmlReadMemory takes the length as an int, so a larger size would not survive the cast below.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return Status(StatusCode::kOutOfRange, "HTML too large");
  auto impl = std::make_unique<Impl>();
  impl->doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "utf8", parserOptions());
  if (!impl->doc) return Status(StatusCode::kInvalidArgument, "HTML could not be parsed");
  return std::unique_ptr<HtmlDocument>(new HtmlDocument(std::move(impl)));
}

void HtmlDocument::walk(const Visitor& visitor) const {
  // Iterative, so deeply nested input cannot exhaust the stack.
  xmlNodePtr node = reinterpret_cast<xmlNodePtr>(impl_->doc);
  // Ancestors of node, outermost first, whose end is still due.
  std::vector<xmlNodePtr> open;
  // Holds node by reference, so one callable serves every element; it answers for the element
  // being started only while start runs. A missing attribute and an empty one both give "".
  auto attribute = [&node](std::string_view name) -> std::string {
    std::string key(name);
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(key.c_str()));
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
  };
  while (node) {
    if (node->type == XML_TEXT_NODE) {
      if (visitor.text && node->content) visitor.text(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_CDATA_SECTION_NODE) {
      const auto& give = visitor.cdata ? visitor.cdata : visitor.text;
      if (give && node->content) give(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE && visitor.start) {
      visitor.start(node->name ? reinterpret_cast<const char*>(node->name) : "", attribute);
    }
    // An entity reference's children link points at the entity's declaration, outside this
    // subtree, so following it would leave the tree.
    if (node->children && node->type != XML_ENTITY_REF_NODE) {
      open.push_back(node);
      node = node->children;
      continue;
    }
    if (node->type == XML_ELEMENT_NODE && visitor.end) visitor.end(node->name ? reinterpret_cast<const char*>(node->name) : "");
    // Climbs from a last sibling, ending each parent on the way, until one has a next sibling.
    // After the e in <div><i>e</i></div>, i and div end, then body and html.
    while (!node->next && !open.empty()) {
      node = open.back();
      open.pop_back();
      if (node->type == XML_ELEMENT_NODE && visitor.end)
        visitor.end(node->name ? reinterpret_cast<const char*>(node->name) : "");
    }
    node = open.empty() && node == reinterpret_cast<xmlNodePtr>(impl_->doc) ? nullptr : node->next;
  }
}

std::string HtmlDocument::textContent() const {
  std::string out;
  Visitor v;
  v.text = [&out](std::string_view t) { out.append(t); };
  // Set to do nothing rather than left empty: walk() would hand script and style bodies to text.
  v.cdata = [](std::string_view) {};
  walk(v);
  return out;
}

}  // namespace plat::xml
