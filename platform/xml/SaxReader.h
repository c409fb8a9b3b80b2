// plat::xml::SaxReader: an event reader over libxml2's SAX2 parser, for
// outside XML (feeds).
//
// Events: element start (local name, namespace URI, qualified name,
// attributes), element end, characters (CDATA sections arrive as characters)
// and the first fatal error. Nothing a document names is fetched: no network,
// no DTD, no external entity of any scheme; entities other than the five
// predefined ones are undefined (a reference to one is a fatal error);
// libxml2's amplification and size limits stay on. A byte-order mark decides
// the encoding over a declaration that names another; a byte the document's
// encoding does not define is a fatal error. A fatal error stops the
// parse: the events already delivered stand. An element or attribute whose
// prefix is undeclared gets the namespace "urn:x-undeclared-prefix:<prefix>",
// never the plain (empty) one. Local names and namespace URIs are interned
// for the reader's life: within one document, equal texts arrive at one
// address, so a delegate may remember what it made of an address until its
// next document.
//
// Each thread keeps the reader state of its last finished reader for the
// next (its buffers and tables, and after a document of at most a megabyte
// its libxml2 context, reset), so many small documents in a row do not each
// pay for them.
//
// Whole document:   SaxReader r(delegate); Status s = r.parse(bytes);
// Push mode:        r.push(chunk) as bytes arrive, then r.finish().
// One reader serves one document, on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/Status.h"

namespace plat::xml {

struct SaxAttribute {
  std::string_view localName;
  std::string_view namespaceURI;  // empty for an unprefixed attribute
  std::string_view value;
};

class SaxAttributes {
 public:
  explicit SaxAttributes(const std::vector<SaxAttribute>& list) : list_(list) {}
  // The value of the unprefixed attribute with this local name, or nullptr.
  const std::string_view* find(std::string_view localName) const;
  const std::vector<SaxAttribute>& all() const { return list_; }

 private:
  const std::vector<SaxAttribute>& list_;
};

class SaxDelegate {
 public:
  virtual ~SaxDelegate() = default;
  virtual void didStartElement(std::string_view localName, std::string_view namespaceURI,
                               std::string_view qualifiedName, const SaxAttributes& attributes) = 0;
  virtual void didEndElement(std::string_view localName, std::string_view namespaceURI,
                             std::string_view qualifiedName) = 0;
  virtual void foundCharacters(std::string_view text) = 0;
  virtual void parseErrorOccurred(const Status& error) = 0;

  // A delegate's numbering of names (see setNameTokenizer).
  using NameTokenizer = uint8_t (*)(std::string_view text);

 protected:
  // Whether text is delivered from now on: at once when called from a
  // handler (the running reader's text handlers are switched here, so the
  // reader does no work after an event's call), else from the next push or
  // parse. A delegate that keeps the text of a few elements only turns it
  // on at their start and off at the next end: the rest of the document's
  // text (white space between elements above all) never leaves libxml2.
  void setWantsCharacters(bool wants) {
    wantsCharacters_ = wants;
    if (const TextSwitch* s = textSwitch_) {
      const TextSwitch::Handler handler = wants ? s->handler : nullptr;
      *s->characters = handler;
      *s->ignorableWhitespace = handler;
    }
  }
  // A delegate that never reads qualified names gets empty ones, and the
  // reader does not build them.
  void setWantsQualifiedNames(bool wants) { wantsQualifiedNames_ = wants; }

  // The delegate's own small numbers for the names it tells apart, from a
  // function of the text alone (local names and namespace URIs alike). Set
  // before a parse starts. The reader keeps the numbers beside the names it
  // remembers by address, so it asks the function when it first meets a
  // name, not at every event, and gives each element event's numbers:
  // elementNameToken() of its local name, elementNamespaceToken() of its
  // namespace URI (0 when it has none), read in the start and end handlers.
  // Without a function both are 0.
  void setNameTokenizer(NameTokenizer tokenizer) { nameTokenizer_ = tokenizer; }
  uint8_t elementNameToken() const { return elementNameToken_; }
  uint8_t elementNamespaceToken() const { return elementNamespaceToken_; }

 private:
  friend class SaxReader;
  // The running reader's text handler slots, set by the reader only while
  // it is inside a push or parse.
  struct TextSwitch {
    using Handler = void (*)(void*, const unsigned char*, int);
    // libxml2's text and white-space handlers, always set alike.
    Handler* characters = nullptr;
    Handler* ignorableWhitespace = nullptr;
    Handler handler = nullptr;
  };
  const TextSwitch* textSwitch_ = nullptr;
  bool wantsCharacters_ = true;
  bool wantsQualifiedNames_ = true;
  uint8_t elementNameToken_ = 0;
  uint8_t elementNamespaceToken_ = 0;
  NameTokenizer nameTokenizer_ = nullptr;
};

class SaxReader {
 public:
  static constexpr std::string_view kUndeclaredPrefixNamespace = "urn:x-undeclared-prefix:";
  // Bytes are handed to libxml2 at most this many at a time, whatever the
  // size of the document or chunk given.
  static constexpr size_t kChunkBytes = 256 * 1024;

  explicit SaxReader(SaxDelegate& delegate);
  ~SaxReader();
  SaxReader(const SaxReader&) = delete;
  SaxReader& operator=(const SaxReader&) = delete;

  // The whole document at once. Returns the fatal error, if any (also sent
  // to the delegate). The returned status lives until the reader's next call
  // or its end: a caller that does not read it copies no message.
  [[nodiscard]] const Status& parse(std::string_view bytes);
  // Push mode: chunks of any size, in order, then finish(). After a fatal
  // error further chunks are ignored and the same error is returned.
  [[nodiscard]] const Status& push(std::string_view chunk);
  [[nodiscard]] const Status& finish();

  bool failed() const;
  const Status& error() const;

  // libxml2's XML_PARSE_* option bits used, so a comparison pass can match them.
  static int parserOptions();

 private:
  struct Impl;
  static bool wantsCharacters(const SaxDelegate& d) { return d.wantsCharacters_; }
  static void setTextSwitch(SaxDelegate& d, const SaxDelegate::TextSwitch* s) { d.textSwitch_ = s; }
  static bool wantsQualifiedNames(const SaxDelegate& d) { return d.wantsQualifiedNames_; }
  static SaxDelegate::NameTokenizer nameTokenizer(const SaxDelegate& d) { return d.nameTokenizer_; }
  static void setElementTokens(SaxDelegate& d, uint8_t name, uint8_t ns) {
    d.elementNameToken_ = name;
    d.elementNamespaceToken_ = ns;
  }
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::xml
