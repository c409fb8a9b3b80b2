#include "platform/xml/SaxReader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>

#include "platform/xml/LibxmlSetup.h"

namespace plat::xml {

const std::string_view* SaxAttributes::find(std::string_view localName) const {
  for (const auto& a : list_)
    if (a.namespaceURI.empty() && a.localName == localName) return &a.value;
  return nullptr;
}

namespace {
std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }
}  // namespace

struct SaxReader::Impl {
  SaxDelegate& delegate;
  xmlParserCtxtPtr ctxt = nullptr;
  Status error;
  bool finished = false;
  std::vector<SaxAttribute> attributes;
  std::string qname;
  // A name's view, by its address: names are interned in the context's
  // dictionary, so an address always holds the same text, and a document
  // repeats a few names many times. Saves measuring each name at every
  // event.
  struct NameEntry {
    const xmlChar* name = nullptr;
    size_t size = 0;
  };
  static constexpr size_t kNameEntries = 64;
  NameEntry names[kNameEntries];
  // The last namespace URI measured: names are interned, and a document's
  // elements mostly repeat one or two URIs.
  const xmlChar* lastUri = nullptr;
  size_t lastUriSize = 0;

  explicit Impl(SaxDelegate& d) : delegate(d) { attributes.reserve(8); }
  ~Impl() {
    if (ctxt) {
      if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
      xmlFreeParserCtxt(ctxt);
    }
  }

  static Impl* from(void* ctx) { return static_cast<Impl*>(ctx); }

  // Only the predefined entities exist: declared ones are never expanded.
  static xmlEntityPtr noEntity(void*, const xmlChar*) { return nullptr; }

  std::string_view uriView(const xmlChar* uri) {
    if (uri != lastUri) {
      lastUri = uri;
      lastUriSize = std::strlen(reinterpret_cast<const char*>(uri));
    }
    return std::string_view(reinterpret_cast<const char*>(uri), lastUriSize);
  }

  std::string_view namespaceFor(const xmlChar* prefix, const xmlChar* uri) {
    if (uri) return uriView(uri);
    if (!prefix) return {};
    // Interned in the document's dictionary like every other name, so it
    // lives as long as the reader and has one address per prefix.
    std::string name = std::string(kUndeclaredPrefixNamespace) + std::string(view(prefix));
    const xmlChar* interned = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar*>(name.data()),
                                            static_cast<int>(name.size()));
    return interned ? uriView(interned) : kUndeclaredPrefixNamespace;
  }

  std::string_view name(const xmlChar* local) {
    static_assert(kNameEntries == 64, "the entry is the hash's top six bits");
    NameEntry& e = names[(reinterpret_cast<uintptr_t>(local) * 0x9E3779B97F4A7C15u) >> 58];
    if (e.name != local) {
      e.name = local;
      e.size = std::strlen(reinterpret_cast<const char*>(local));
    }
    return std::string_view(reinterpret_cast<const char*>(local), e.size);
  }

  std::string_view qualified(const xmlChar* prefix, std::string_view localname) {
    if (!prefix) return localname;
    qname.assign(name(prefix));
    qname += ':';
    qname += localname;
    return qname;
  }

  static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int,
                           const xmlChar**, int nbAttributes, int, const xmlChar** attrs) {
    Impl* self = from(ctx);
    if (!self->error.ok()) return;
    self->attributes.clear();
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attrs + 5 * i;
      // Values are not NUL-terminated: [3] is the start, [4] the end.
      std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
      self->attributes.push_back({self->name(a[0]), self->namespaceFor(a[1], a[2]), value});
    }
    std::string_view ns = self->namespaceFor(prefix, uri);
    std::string_view local = self->name(localname);
    self->delegate.didStartElement(local, ns, self->qualified(prefix, local), SaxAttributes(self->attributes));
  }

  static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    Impl* self = from(ctx);
    if (!self->error.ok()) return;
    std::string_view ns = self->namespaceFor(prefix, uri);
    std::string_view local = self->name(localname);
    self->delegate.didEndElement(local, ns, self->qualified(prefix, local));
  }

  static void characters(void* ctx, const xmlChar* ch, int len) {
    Impl* self = from(ctx);
    if (!self->error.ok() || len <= 0) return;
    self->delegate.foundCharacters(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
  }

  static void structuredError(void* ctx, xmlErrorPtr err) {
    if (!err || err->level != XML_ERR_FATAL) return;
    Impl* self = from(ctx);
    if (!self->error.ok()) return;
    std::string message = err->message ? err->message : "XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    self->error = Status(StatusCode::kInvalidArgument,
                         "XML error " + std::to_string(err->code) + " at line " + std::to_string(err->line) + ": " + message);
    xmlStopParser(self->ctxt);
    self->delegate.parseErrorOccurred(self->error);
  }

  Status start() {
    if (ctxt) return Status();
    prepareLibxml();
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    sax.characters = characters;
    sax.ignorableWhitespace = characters;
    sax.cdataBlock = characters;
    sax.serror = structuredError;
    sax.getEntity = noEntity;
    ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) return Status(StatusCode::kResourceExhausted, "XML parser could not be created");
    // Handlers receive this object. It must not be the context itself: libxml2
    // then looks declared entities up on its own.
    ctxt->userData = this;
    xmlCtxtUseOptions(ctxt, parserOptions());
    return Status();
  }

  Status feed(std::string_view bytes, bool terminate) {
    if (Status s = start(); !s.ok()) return s;
    if (finished) return error.ok() ? Status(StatusCode::kFailedPrecondition, "XML reader already finished") : error;
    while (error.ok()) {
      // In pieces: libxml2 then drops what it has read as it goes. Given
      // a whole large document at once it keeps a copy of all of it and
      // stops at its 10 MB look-up limit with a fatal error.
      size_t n = std::min(bytes.size(), kChunkBytes);
      bool last = terminate && n == bytes.size();
      xmlParseChunk(ctxt, bytes.data(), static_cast<int>(n), last ? 1 : 0);
      // A fatal error that bypassed the handler still ends the parse.
      if (error.ok() && !ctxt->wellFormed && ctxt->disableSAX) {
        error = Status(StatusCode::kInvalidArgument, "XML error " + std::to_string(ctxt->errNo));
        delegate.parseErrorOccurred(error);
      }
      bytes.remove_prefix(n);
      if (bytes.empty()) break;
    }
    if (terminate) finished = true;
    return error;
  }
};

SaxReader::SaxReader(SaxDelegate& delegate) : impl_(std::make_unique<Impl>(delegate)) {}
SaxReader::~SaxReader() = default;

int SaxReader::parserOptions() {
  // NOENT replaces references in text and attribute values, but only the
  // predefined entities and character references resolve (noEntity). Not
  // DTDLOAD, DTDATTR, XINCLUDE or HUGE: nothing is loaded and the default
  // limits hold.
  return XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

Status SaxReader::parse(std::string_view bytes) { return impl_->feed(bytes, true); }
Status SaxReader::push(std::string_view chunk) { return impl_->feed(chunk, false); }
Status SaxReader::finish() { return impl_->feed({}, true); }
bool SaxReader::failed() const { return !impl_->error.ok(); }
const Status& SaxReader::error() const { return impl_->error; }

}  // namespace plat::xml
