/*
 * Turns a short XML text into a list of menu items, or into one error. parse checks the size, then
 * drives a SAX reader whose callbacks fill the document as elements open and text arrives, with a
 * depth counter deciding which element is allowed where. The first refusal is kept and turns the
 * later callbacks into no-ops, so a half-filled document is never returned.
 */
#include "platform/markup/MarkupDocument.h"

#include <string>

#include "platform/xml/SaxReader.h"

namespace plat::markup {

namespace {

class Reader : public xml::SaxDelegate {
 public:
  MarkupDocument document;
  std::string error;

  void didStartElement(std::string_view name, std::string_view ns, std::string_view,
                       const xml::SaxAttributes& attributes) override {
    if (!error.empty()) return;
    if (!ns.empty()) return refuse("an element in a namespace: " + std::string(name));
    ++depth_;
    if (depth_ == 1) {
      if (name != "menuBar") return refuse("the root is not menuBar but " + std::string(name));
      return;
    }
    if (depth_ == 2) {
      if (name != "menuItem") return refuse("menuBar holds " + std::string(name) + ", not menuItem");
      InterfaceElement item;
      item.name = "menuItem";
      for (const auto& a : attributes.all())
        if (a.namespaceURI.empty()) item.attributes.emplace(std::string(a.localName), std::string(a.value));
      // Checked before the push, so menuItems holds only items with a title.
      if (item.title().empty()) return refuse("a menuItem without a title");
      document.menuItems.push_back(std::move(item));
      return;
    }
    // Depth 3 is a direct child of a menuItem, so menuItems has a back() here. A text inside a
    // text reaches depth 4 and is refused below as unknown.
    if (depth_ == 3 && name == "text") {
      inText_ = true;
      document.menuItems.back().texts.emplace_back();
      return;
    }
    if (name == "menuItem") return refuse("a menuItem outside menuBar");
    refuse("an unknown element " + std::string(name));
  }

  void didEndElement(std::string_view, std::string_view, std::string_view) override {
    if (!error.empty()) return;
    // No element may open inside a text, so whichever element ends, no text is open afterwards.
    inText_ = false;
    --depth_;
  }

  void foundCharacters(std::string_view text) override {
    if (!error.empty()) return;
    if (inText_) {
      // Appended because a SAX parser may deliver one run of text in several pieces.
      document.menuItems.back().texts.back().append(text);
      return;
    }
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) refuse("text outside a text element");
  }

  void parseErrorOccurred(const Status& status) override {
    if (error.empty()) error = status.message();
  }

 private:
  void refuse(std::string why) {
    if (error.empty()) error = std::move(why);
  }
  int depth_ = 0;
  bool inText_ = false;
};

}  // namespace

StatusOr<MarkupDocument> MarkupDocument::parse(std::string_view text) {
  if (text.size() > kMaxBytes) return invalidArgumentError("a document of more than 256 KiB");
  Reader reader;
  xml::SaxReader sax(reader);
  const Status& s = sax.parse(text);
  // Takes over a failure that reached no callback; an error already recorded by the reader has
  // precedence.
  if (!s.ok() && reader.error.empty()) reader.error = s.message();
  if (!reader.error.empty()) return invalidArgumentError("a bad document: " + reader.error);
  if (reader.document.menuItems.empty()) return invalidArgumentError("a bad document: no menuItem");
  return std::move(reader.document);
}

}  // namespace plat::markup
