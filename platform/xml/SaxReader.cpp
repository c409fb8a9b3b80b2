#include "platform/xml/SaxReader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <charconv>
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
  SaxDelegate* delegate;
  xmlParserCtxtPtr ctxt = nullptr;
  Status error;
  // Whether this document has begun on ctxt: a kept context still holds the
  // last document's input until it is reset for the next.
  bool begun = false;
  bool finished = false;
  // Bytes handed to libxml2 for this document.
  size_t fed = 0;
  std::vector<SaxAttribute> attributes;
  std::string qname;
  // A name's length and the delegate's number for it, by its address:
  // names and namespace URIs are interned in the context's dictionary, so
  // an address always holds the same text, and a document repeats a few
  // names many times. Saves measuring and looking up each name at every
  // event.
  struct NameEntry {
    const xmlChar* name = nullptr;
    uint32_t size = 0;
    uint8_t token = 0;
  };
  // Room for a few documents' names without many sharing an entry.
  static constexpr size_t kNameEntries = 256;
  NameEntry names[kNameEntries];
  // The function the entries' numbers came from.
  SaxDelegate::NameTokenizer tokenizer = nullptr;
  // Above this, a kept buffer is given back rather than kept for the next
  // document.
  static constexpr size_t kKeptQualifiedNameBytes = 256;
  static constexpr size_t kKeptAttributes = 64;
  // A libxml2 context is kept for the thread's next document after a
  // document of at most this many bytes, while its dictionary holds at most
  // kKeptDictionaryBytes of names: making and freeing a context (its
  // dictionary, tables and handler copy) costs a small feed about as much
  // as reading it, and a large one pays for its own.
  static constexpr size_t kKeptContextDocumentBytes = 1024 * 1024;
  static constexpr size_t kKeptDictionaryBytes = 64 * 1024;

  explicit Impl(SaxDelegate& d) : delegate(&d) { attributes.reserve(8); }
  ~Impl() { freeContext(); }

  void freeContext() {
    if (ctxt) {
      if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
      xmlFreeParserCtxt(ctxt);
      ctxt = nullptr;
    }
    begun = false;
    // The names cached by address lived in the context's dictionary: the
    // next one may put other names at those addresses.
    forgetNames();
  }

  void forgetNames() { std::memset(static_cast<void*>(names), 0, sizeof names); }

  // The state of the thread's last finished reader, kept for its next.
  static std::unique_ptr<Impl>& spare() {
    thread_local std::unique_ptr<Impl> kept;
    return kept;
  }

  static std::unique_ptr<Impl> acquire(SaxDelegate& d) {
    std::unique_ptr<Impl> impl = std::move(spare());
    if (!impl) return std::make_unique<Impl>(d);
    impl->delegate = &d;
    return impl;
  }

  // Back to the state of a new reader, and kept if the thread keeps none.
  // A kept context keeps its dictionary, so the names cached by address
  // stay true; it is reset when the next document begins.
  static void release(std::unique_ptr<Impl> impl) {
    if (!impl) return;
    std::unique_ptr<Impl>& kept = spare();
    if (kept) return;  // impl's destructor frees its context
    if (impl->ctxt && (impl->fed > kKeptContextDocumentBytes || xmlDictGetUsage(impl->ctxt->dict) > kKeptDictionaryBytes))
      impl->freeContext();
    impl->begun = false;
    impl->fed = 0;
    impl->error = Status();
    impl->refusal = Status();
    impl->finished = false;
    impl->attributes.clear();
    if (impl->attributes.capacity() > kKeptAttributes) impl->attributes = std::vector<SaxAttribute>();
    if (impl->qname.capacity() > kKeptQualifiedNameBytes) impl->qname = std::string();
    kept = std::move(impl);
  }

  static Impl* from(void* ctx) { return static_cast<Impl*>(ctx); }

  // Only the predefined entities exist: declared ones are never expanded.
  static xmlEntityPtr noEntity(void*, const xmlChar*) { return nullptr; }

  // A name as a view, and the delegate's number for it.
  struct Name {
    std::string_view text;
    uint8_t token = 0;
  };

  // The entry an interned name belongs in (holding it once it was met).
  NameEntry& slot(const xmlChar* interned) {
    static_assert(kNameEntries == 256, "the entry is the hash's top eight bits");
    return names[(reinterpret_cast<uintptr_t>(interned) * 0x9E3779B97F4A7C15u) >> 56];
  }
  // What an element without a namespace finds: no text, number 0.
  const NameEntry noName;

  Name name(const xmlChar* interned) {
    NameEntry& e = slot(interned);
    if (e.name != interned) [[unlikely]]
      fill(e, interned);
    return {std::string_view(reinterpret_cast<const char*>(interned), e.size), e.token};
  }

  [[gnu::noinline]] void fill(NameEntry& e, const xmlChar* interned) {
    e.name = interned;
    const size_t size = std::strlen(reinterpret_cast<const char*>(interned));
    e.size = static_cast<uint32_t>(size);
    e.token = tokenizer ? tokenizer(std::string_view(reinterpret_cast<const char*>(interned), size)) : 0;
  }

  Name namespaceFor(const xmlChar* prefix, const xmlChar* uri) {
    if (uri) return name(uri);
    if (!prefix) return {};
    return undeclaredNamespace(prefix);
  }

  // Out of line: rare, and every element event inlines namespaceFor.
  [[gnu::noinline]] Name undeclaredNamespace(const xmlChar* prefix) {
    // Interned in the document's dictionary like every other name, so it
    // lives as long as the reader and has one address per prefix.
    std::string text = std::string(kUndeclaredPrefixNamespace) + std::string(view(prefix));
    const xmlChar* interned = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar*>(text.data()),
                                            static_cast<int>(text.size()));
    if (interned) return name(interned);
    return {kUndeclaredPrefixNamespace, tokenizer ? tokenizer(kUndeclaredPrefixNamespace) : uint8_t{0}};
  }

  std::string_view qualified(const xmlChar* prefix, std::string_view localname) {
    if (!SaxReader::wantsQualifiedNames(*delegate)) return {};
    if (!prefix) return localname;
    return prefixed(prefix, localname);
  }

  [[gnu::noinline]] std::string_view prefixed(const xmlChar* prefix, std::string_view localname) {
    qname.assign(name(prefix).text);
    qname += ':';
    qname += localname;
    return qname;
  }

  // Nothing follows the delegate's call: its wish for text switches the
  // handlers itself (SaxDelegate::setWantsCharacters). The common event
  // (no attributes, no prefix the delegate sees, names met before) makes no
  // other call, so it needs no saved registers: the look-ups and the call
  // alone. Every other event takes the general path.
  struct EventNames {
    const NameEntry* local;  // null: the general path serves the event
    const NameEntry* ns;
    bool qualifiedWanted;
  };
  [[gnu::always_inline]] EventNames commonNames(const xmlChar* localname, const xmlChar* prefix,
                                                const xmlChar* uri) {
    const bool qualifiedWanted = SaxReader::wantsQualifiedNames(*delegate);
    const NameEntry& l = slot(localname);
    const NameEntry& n = uri ? slot(uri) : noName;
    const bool common = !(prefix && (qualifiedWanted || !uri)) && l.name == localname && n.name == uri;
    return {common ? &l : nullptr, &n, qualifiedWanted};
  }

  static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                           int, const xmlChar**, int nbAttributes, int, const xmlChar** attrs) {
    Impl* self = from(ctx);
    if (!self->error.ok()) return;
    const EventNames e = self->commonNames(localname, prefix, uri);
    if (nbAttributes != 0 || !e.local) [[unlikely]]
      return self->startInGeneral(localname, prefix, uri, nbAttributes, attrs);
    SaxDelegate& d = *self->delegate;
    SaxReader::setElementTokens(d, e.local->token, e.ns->token);
    const std::string_view local(reinterpret_cast<const char*>(localname), e.local->size);
    self->attributes.clear();
    d.didStartElement(local, std::string_view(reinterpret_cast<const char*>(uri), e.ns->size),
                      e.qualifiedWanted ? local : std::string_view(), SaxAttributes(self->attributes));
  }

  static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    Impl* self = from(ctx);
    if (!self->error.ok()) return;
    const EventNames e = self->commonNames(localname, prefix, uri);
    if (!e.local) [[unlikely]]
      return self->endInGeneral(localname, prefix, uri);
    SaxDelegate& d = *self->delegate;
    SaxReader::setElementTokens(d, e.local->token, e.ns->token);
    const std::string_view local(reinterpret_cast<const char*>(localname), e.local->size);
    d.didEndElement(local, std::string_view(reinterpret_cast<const char*>(uri), e.ns->size),
                    e.qualifiedWanted ? local : std::string_view());
  }

  [[gnu::noinline]] void startInGeneral(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                                        int nbAttributes, const xmlChar** attrs) {
    attributes.clear();
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attrs + 5 * i;
      // Values are not NUL-terminated: [3] is the start, [4] the end.
      std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
      attributes.push_back({name(a[0]).text, namespaceFor(a[1], a[2]).text, value});
    }
    const Name ns = namespaceFor(prefix, uri);
    const Name local = name(localname);
    SaxReader::setElementTokens(*delegate, local.token, ns.token);
    delegate->didStartElement(local.text, ns.text, qualified(prefix, local.text), SaxAttributes(attributes));
  }

  [[gnu::noinline]] void endInGeneral(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    const Name ns = namespaceFor(prefix, uri);
    const Name local = name(localname);
    SaxReader::setElementTokens(*delegate, local.token, ns.token);
    delegate->didEndElement(local.text, ns.text, qualified(prefix, local.text));
  }

  // The delegate switches the text handlers while this reader is inside a
  // push or parse, and only then: outside, the context may be reset, freed
  // or serve another delegate. Without handlers (both null, so equal)
  // libxml2 neither sorts white space nor calls out.
  SaxDelegate::TextSwitch textSwitch;

  void bindDelegate() {
    textSwitch.characters = &ctxt->sax->characters;
    textSwitch.ignorableWhitespace = &ctxt->sax->ignorableWhitespace;
    textSwitch.handler = characters;
    const charactersSAXFunc handler = SaxReader::wantsCharacters(*delegate) ? characters : nullptr;
    ctxt->sax->characters = handler;
    ctxt->sax->ignorableWhitespace = handler;
    SaxReader::setTextSwitch(*delegate, &textSwitch);
  }
  void unbindDelegate() { SaxReader::setTextSwitch(*delegate, nullptr); }

  static void characters(void* ctx, const xmlChar* ch, int len) {
    Impl* self = from(ctx);
    if (!self->error.ok() || len <= 0) return;
    self->delegate->foundCharacters(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
  }

  static void structuredError(void* ctx, xmlErrorPtr err) {
    if (!err || err->level != XML_ERR_FATAL) return;
    Impl* self = from(ctx);
    if (!self->error.ok()) return;
    std::string_view text = err->message ? std::string_view(err->message) : std::string_view("XML error");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    self->error = fatalError(err->code, err->line, text);
    xmlStopParser(self->ctxt);
    self->delegate->parseErrorOccurred(self->error);
  }

  static Status fatalError(int errorCode, int lineNumber, std::string_view text) {
    // Built in one buffer: a run of small broken documents makes many.
    char code[16], line[16];
    const auto codeEnd = std::to_chars(code, code + sizeof code, errorCode).ptr;
    const auto lineEnd = std::to_chars(line, line + sizeof line, lineNumber).ptr;
    std::string message;
    message.reserve(32 + static_cast<size_t>(codeEnd - code) + static_cast<size_t>(lineEnd - line) + text.size());
    message.append("XML error ").append(code, codeEnd).append(" at line ").append(line, lineEnd).append(": ").append(text);
    return Status(StatusCode::kInvalidArgument, std::move(message));
  }

  Status start() {
    if (begun) return Status();
    prepareLibxml();
    if (ctxt && !resetContext()) freeContext();
    if (!ctxt) {
      if (Status s = createContext(); !s.ok()) return s;
    }
    begun = true;
    // A kept context may have ignored the last document's declaration.
    ctxt->options &= ~XML_PARSE_IGNORE_ENC;
    leadingBytes = 0;
    // Numbers from another function (another kind of delegate) are not
    // this delegate's.
    if (SaxReader::nameTokenizer(*delegate) != tokenizer) {
      forgetNames();
      tokenizer = SaxReader::nameTokenizer(*delegate);
    }
    return Status();
  }

  // The kept context made ready for a new document, as a new push context
  // would be: no input, the encoding detected from the first bytes, the
  // dictionary's full allowance for this document's names. Its handlers,
  // options and the handlers' object stay.
  bool resetContext() {
    if (xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, nullptr) != 0) return false;
    ctxt->charset = XML_CHAR_ENCODING_NONE;
    xmlDictSetLimit(ctxt->dict, xmlDictGetUsage(ctxt->dict) + XML_MAX_DICTIONARY_LIMIT);
    return true;
  }

  Status createContext() {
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

  [[gnu::noinline]] void haltedWithoutError() {
    const int line = ctxt->input ? ctxt->input->line : 0;
    if (ctxt->wellFormed) error = fatalError(XML_ERR_INVALID_ENCODING, line, "Input is not in the document's encoding");
    else error = Status(StatusCode::kInvalidArgument, "XML error " + std::to_string(ctxt->errNo));
    delegate->parseErrorOccurred(error);
  }

  // The document's first bytes, as far as they tell whether a byte-order
  // mark leads it.
  char leading[3] = {};
  size_t leadingBytes = 0;

  // A byte-order mark decides the encoding, as XML's detection has it: a
  // declaration that names another (a feed converted by its server, the
  // declaration left as written) is ignored, not obeyed, which would read
  // UTF-8 as Latin-1 or stop a UTF-16 document at its first character.
  // libxml2 reads the declaration only past the mark's bytes, so seeing
  // them before it does is in time.
  [[gnu::noinline]] void noteLeadingBytes(std::string_view bytes) {
    while (leadingBytes < sizeof leading && !bytes.empty()) {
      leading[leadingBytes++] = bytes.front();
      bytes.remove_prefix(1);
    }
    const std::string_view head(leading, leadingBytes);
    if (head.starts_with("\xEF\xBB\xBF") || head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF"))
      ctxt->options |= XML_PARSE_IGNORE_ENC;
  }

  // Whether libxml2 may read the document through a converter chosen from
  // its first bytes (UTF-16, UCS-4, EBCDIC): it begins neither with UTF-8's
  // mark nor with "<" and an ASCII character.
  bool convertedFromItsStart() const {
    const std::string_view head(leading, leadingBytes);
    return !(head.starts_with("\xEF\xBB\xBF") || (head.size() >= 2 && head[0] == '<' && head[1] != '\0'));
  }

  // A call refused before any byte was read (no context, already finished):
  // not the document's error, so not error.
  Status refusal;

  const Status& feed(std::string_view bytes, bool terminate) {
    if (Status s = start(); !s.ok()) return refusal = std::move(s);
    if (finished) {
      if (!error.ok()) return error;
      return refusal = Status(StatusCode::kFailedPrecondition, "XML reader already finished");
    }
    // libxml2's push parser calls a document without bytes one with extra
    // content at its end; it is an empty one, as its whole-buffer parser says.
    if (terminate && fed == 0 && bytes.empty()) {
      finished = true;
      error = fatalError(XML_ERR_DOCUMENT_EMPTY, 1, "Document is empty");
      delegate->parseErrorOccurred(error);
      return error;
    }
    if (leadingBytes < sizeof leading) noteLeadingBytes(bytes);
    bindDelegate();
    struct Unbind {
      Impl& reader;
      ~Unbind() { reader.unbindDelegate(); }
    } unbind{*this};
    while (error.ok()) {
      // In pieces: libxml2 then drops what it has read as it goes. Given
      // a whole large document at once it keeps a copy of all of it and
      // stops at its 10 MB look-up limit with a fatal error.
      size_t n = std::min(bytes.size(), kChunkBytes);
      // The end of a document in an encoding libxml2 detects from its first
      // bytes never comes with them: of those it converts the first 45
      // characters only, and at the end it reads the declaration from them
      // alone, so a longer one (standalone="yes") would be a fatal error.
      // Given apart, the end converts the rest first.
      bool last = terminate && n == bytes.size() && (fed != 0 || !convertedFromItsStart());
      xmlParseChunk(ctxt, bytes.data(), static_cast<int>(n), last ? 1 : 0);
      fed += n;
      // A fatal error that bypassed the handler still ends the parse. So
      // does bytes' conversion from the document's encoding failing (a
      // byte that encoding does not define): libxml2 then halts without
      // an error of its own, and the document would seem to end there well.
      if (error.ok() && ctxt->disableSAX) [[unlikely]]
        haltedWithoutError();
      bytes.remove_prefix(n);
      if (bytes.empty() && (last || !terminate)) break;
    }
    if (terminate) finished = true;
    return error;
  }
};

SaxReader::SaxReader(SaxDelegate& delegate) : impl_(Impl::acquire(delegate)) {}
SaxReader::~SaxReader() { Impl::release(std::move(impl_)); }

int SaxReader::parserOptions() {
  // NOENT replaces references in text and attribute values, but only the
  // predefined entities and character references resolve (noEntity). Not
  // DTDLOAD, DTDATTR, XINCLUDE or HUGE: nothing is loaded and the default
  // limits hold.
  return XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

const Status& SaxReader::parse(std::string_view bytes) { return impl_->feed(bytes, true); }
const Status& SaxReader::push(std::string_view chunk) { return impl_->feed(chunk, false); }
const Status& SaxReader::finish() { return impl_->feed({}, true); }
bool SaxReader::failed() const { return !impl_->error.ok(); }
const Status& SaxReader::error() const { return impl_->error; }

}  // namespace plat::xml
