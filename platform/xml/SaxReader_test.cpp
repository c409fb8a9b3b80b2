#include "platform/xml/SaxReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace plat::xml {
namespace {

// Appends piece by piece (GCC 12's restrict warning misfires on chains of +).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Writes every event as a line, so whole and chunked parses compare exactly.
class Recorder : public SaxDelegate {
 public:
  std::vector<std::string> events;
  std::string text;
  int errors = 0;

  void flush() {
    if (!text.empty()) events.push_back(cat({"text ", text}));
    text.clear();
  }
  void didStartElement(std::string_view local, std::string_view ns, std::string_view qname,
                       const SaxAttributes& attributes) override {
    flush();
    std::string line = cat({"start ", local, " {", ns, "} ", qname});
    for (const auto& a : attributes.all()) line += cat({" ", a.localName, "{", a.namespaceURI, "}=", a.value});
    events.push_back(line);
  }
  void didEndElement(std::string_view local, std::string_view ns, std::string_view) override {
    flush();
    events.push_back(cat({"end ", local, " {", ns, "}"}));
  }
  void foundCharacters(std::string_view t) override { text += t; }
  void parseErrorOccurred(const Status&) override {
    flush();
    ++errors;
    events.push_back("error");
  }
};

std::vector<std::string> parseWhole(std::string_view doc, Status* status = nullptr) {
  Recorder r;
  SaxReader reader(r);
  Status s = reader.parse(doc);
  r.flush();
  if (status) *status = s;
  return r.events;
}

TEST(SaxReader, ReportsNamespacesAttributesAndCdataAsCharacters) {
  auto events = parseWhole(
      "<?xml version=\"1.0\"?><rss xmlns:c=\"urn:c\"><c:a k=\"v &amp; w\" c:q=\"1\">x<![CDATA[<b>y</b>]]>&lt;</c:a></rss>");
  std::vector<std::string> want = {"start rss {} rss", "start a {urn:c} c:a k{}=v & w q{urn:c}=1", "text x<b>y</b><",
                                   "end a {urn:c}", "end rss {}"};
  EXPECT_EQ(events, want);
}

TEST(SaxReader, UndeclaredPrefixGetsANamespaceOfItsOwn) {
  auto events = parseWhole("<rss><x:title>t</x:title></rss>");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1], "start title {urn:x-undeclared-prefix:x} x:title");
}

// Delegates remember what they made of a name by its address: within one
// document every occurrence of a name or namespace, undeclared prefixes
// included, arrives at one address, even when the bytes come one at a time.
TEST(SaxReader, NamesAndNamespacesKeepOneAddressPerDocument) {
  struct Addresses : SaxDelegate {
    std::vector<std::pair<std::string, const char*>> names, spaces;
    void note(std::string_view local, std::string_view ns) {
      names.emplace_back(std::string(local), local.data());
      spaces.emplace_back(std::string(ns), ns.data());
    }
    void didStartElement(std::string_view local, std::string_view ns, std::string_view,
                         const SaxAttributes&) override {
      note(local, ns);
    }
    void didEndElement(std::string_view local, std::string_view ns, std::string_view) override { note(local, ns); }
    void foundCharacters(std::string_view) override {}
    void parseErrorOccurred(const Status&) override {}
  };
  const std::string doc =
      "<rss xmlns:p=\"urn:p\"><p:title>a</p:title><x:title>b</x:title><y:title/><p:title/><x:title/>"
      "<q:t xmlns:q=\"urn:p\"/></rss>";
  for (size_t chunk : {size_t{1}, doc.size()}) {
    Addresses a;
    SaxReader reader(a);
    for (size_t i = 0; i < doc.size(); i += chunk) (void)reader.push(std::string_view(doc).substr(i, chunk));
    EXPECT_TRUE(reader.finish().ok());
    for (auto* list : {&a.names, &a.spaces})
      for (const auto& [text, address] : *list)
        for (const auto& [otherText, otherAddress] : *list)
          if (!text.empty()) {
            EXPECT_EQ(text == otherText, address == otherAddress) << text << " / " << otherText;
          }
  }
}

// A delegate that asks for text from the start of a "keep" element to the
// next end, and for no qualified names: text elsewhere (white space between
// elements, CDATA, text after a nested end) never arrives.
TEST(SaxReader, TextAndQualifiedNamesOnlyWhenTheDelegateAsks) {
  struct Picky : SaxDelegate {
    std::vector<std::string> texts;
    std::vector<std::string> qnames;
    Picky() {
      setWantsCharacters(false);
      setWantsQualifiedNames(false);
    }
    void didStartElement(std::string_view local, std::string_view, std::string_view qname,
                         const SaxAttributes&) override {
      qnames.emplace_back(qname);
      if (local == "keep") {
        texts.emplace_back();
        setWantsCharacters(true);
      }
    }
    void didEndElement(std::string_view, std::string_view, std::string_view qname) override {
      qnames.emplace_back(qname);
      setWantsCharacters(false);
    }
    void foundCharacters(std::string_view t) override {
      ASSERT_FALSE(texts.empty()) << t;
      texts.back() += t;
    }
    void parseErrorOccurred(const Status&) override {}
  };
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<r xmlns:p=\"urn:p\">\n  <skip>no <![CDATA[never]]></skip>\n"
      "  <keep>a &amp; <![CDATA[<b>]]> <i>in</i> after</keep>\n  <p:keep> x </p:keep>\n  <keep/>\n"
      "  <skip><keep>y</keep>not this</skip>\n</r>";
  const std::vector<std::string> want = {"a & <b> in", " x ", "", "y"};
  for (size_t chunk : {size_t{1}, size_t{5}, doc.size()}) {
    Picky p;
    SaxReader reader(p);
    for (size_t i = 0; i < doc.size(); i += chunk) (void)reader.push(std::string_view(doc).substr(i, chunk));
    EXPECT_TRUE(reader.finish().ok());
    EXPECT_EQ(p.texts, want) << chunk;
    for (const std::string& q : p.qnames) EXPECT_EQ(q, "") << chunk;
  }
}

// A wish for text given outside the reader's handlers (between pushes, or
// after the reader is gone) reaches libxml2 at the next push only, and only
// for that delegate's own reader: the thread's next reader, on the same kept
// context, is not switched by a delegate whose reader has ended.
TEST(SaxReader, TextWishOutsideHandlersWaitsForTheNextPush) {
  struct Switched : SaxDelegate {
    std::string text;
    explicit Switched(bool wants) { setWantsCharacters(wants); }
    void want(bool wants) { setWantsCharacters(wants); }
    void didStartElement(std::string_view, std::string_view, std::string_view, const SaxAttributes&) override {}
    void didEndElement(std::string_view, std::string_view, std::string_view) override {}
    void foundCharacters(std::string_view t) override { text += t; }
    void parseErrorOccurred(const Status&) override {}
  };
  Switched first(true);
  {
    SaxReader reader(first);
    EXPECT_TRUE(reader.parse("<r>one</r>").ok());
  }
  EXPECT_EQ(first.text, "one");
  Switched second(false);
  SaxReader reader(second);
  // Each chunk's text is followed by a tag in the same chunk, so libxml2
  // delivers it within that push.
  (void)reader.push("<r><x/>");
  first.want(true);
  (void)reader.push("b<y/>");
  EXPECT_EQ(second.text, "");
  second.want(true);
  (void)reader.push("d<z/>");
  second.want(false);
  (void)reader.push("f</r>");
  EXPECT_TRUE(reader.finish().ok());
  EXPECT_EQ(second.text, "d");
  EXPECT_EQ(first.text, "one");
}

// Each thread hands its last reader's state to the next: a new reader sees
// nothing of the last document (names at addresses the last one used, its
// error, its delegate's wish for text).
TEST(SaxReader, ReadersInARowStartFresh) {
  struct Silent : SaxDelegate {
    Silent() { setWantsCharacters(false); }
    void didStartElement(std::string_view, std::string_view, std::string_view, const SaxAttributes&) override {}
    void didEndElement(std::string_view, std::string_view, std::string_view) override {}
    void foundCharacters(std::string_view) override { ADD_FAILURE() << "text not asked for"; }
    void parseErrorOccurred(const Status&) override {}
  };
  const std::vector<std::string> first = {"start aaaaaaaa {} aaaaaaaa", "start b {} b", "text t", "end b {}",
                                          "end aaaaaaaa {}"};
  const std::vector<std::string> second = {"start a {urn:n} n:a", "start bbbbbbbbbb {} bbbbbbbbbb", "text u",
                                           "end bbbbbbbbbb {}", "end a {urn:n}"};
  for (int round = 0; round < 4; ++round) {
    EXPECT_EQ(parseWhole("<aaaaaaaa><b>t</b></aaaaaaaa>"), first) << round;
    {
      Silent s;
      SaxReader reader(s);
      EXPECT_FALSE(reader.parse("<a><b>x</b>&nbsp;</a>").ok());
    }
    EXPECT_EQ(parseWhole("<n:a xmlns:n=\"urn:n\"><bbbbbbbbbb>u</bbbbbbbbbb></n:a>"), second) << round;
    {
      Silent s;
      SaxReader unfinished(s);
      (void)unfinished.push("<a><b>x");
    }
  }
}

// Each element event carries the delegate's numbers for its local name and
// namespace, from the delegate's own function even when the thread's reader
// last served a delegate that numbers names otherwise, and in any chunk size.
TEST(SaxReader, ElementsCarryTheDelegatesNumbersForTheirNames) {
  struct Numbered : SaxDelegate {
    NameTokenizer tokenizer;
    int wrong = 0, events = 0;
    explicit Numbered(NameTokenizer t) : tokenizer(t) { setNameTokenizer(t); }
    void check(std::string_view local, std::string_view ns) {
      ++events;
      if (elementNameToken() != tokenizer(local) || elementNamespaceToken() != (ns.empty() ? 0 : tokenizer(ns))) {
        ++wrong;
        ADD_FAILURE() << local << " {" << ns << "} " << int{elementNameToken()} << " " << int{elementNamespaceToken()};
      }
    }
    void didStartElement(std::string_view local, std::string_view ns, std::string_view,
                         const SaxAttributes&) override {
      check(local, ns);
    }
    void didEndElement(std::string_view local, std::string_view ns, std::string_view) override { check(local, ns); }
    void foundCharacters(std::string_view) override {}
    void parseErrorOccurred(const Status&) override {}
  };
  const Numbered::NameTokenizer byLength = [](std::string_view t) { return static_cast<uint8_t>(t.size()); };
  const Numbered::NameTokenizer byLetter = [](std::string_view t) {
    return static_cast<uint8_t>(t.empty() ? 0 : t.back());
  };
  const std::string doc =
      "<rss xmlns:p=\"urn:pp\" a=\"1\"><p:title>a</p:title><x:title/><item p:a=\"2\"><p:item/><title/></item>"
      "<q:t xmlns:q=\"urn:pp\"/><z xmlns=\"urn:default\"/></rss>";
  for (int round = 0; round < 3; ++round)
    for (Numbered::NameTokenizer t : {byLength, byLetter})
      for (size_t chunk : {size_t{1}, doc.size()}) {
        Numbered n(t);
        SaxReader reader(n);
        for (size_t i = 0; i < doc.size(); i += chunk) (void)reader.push(std::string_view(doc).substr(i, chunk));
        EXPECT_TRUE(reader.finish().ok());
        EXPECT_EQ(n.events, 16);
        EXPECT_EQ(n.wrong, 0) << round << " " << chunk;
      }
}

// More names than the reader's table holds, of many lengths, met again and
// again: every event carries its own name.
TEST(SaxReader, ManyNamesEachArriveWhole) {
  std::string doc = "<r>";
  std::vector<std::string> want = {"start r {} r"};
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 600; ++i) {
      const std::string n =
          std::string(static_cast<size_t>(i % 13 + 1), static_cast<char>('a' + i % 26)) + std::to_string(i);
      doc += cat({"<", n, " ", n, "=\"v\"/>"});
      want.push_back(cat({"start ", n, " {} ", n, " ", n, "{}=v"}));
      want.push_back(cat({"end ", n, " {}"}));
    }
  doc += "</r>";
  want.push_back("end r {}");
  EXPECT_EQ(parseWhole(doc), want);
}

TEST(SaxReader, FatalErrorStopsAndKeepsWhatWasRead) {
  struct Case {
    const char* doc;
    const char* lastBeforeError;
  } cases[] = {
      {"<rss><a>1</a><b>&nbsp;</b></rss>", "start b {} b"},
      {"<rss><a>1</a></rss><junk/>", "end rss {}"},
      {"<rss><a>1</a><b>", "start b {} b"},
      {"<rss><a>caf\xe9</a></rss>", "text caf"},  // Latin-1 byte in a UTF-8 document
  };
  for (const auto& c : cases) {
    Status s;
    auto events = parseWhole(c.doc, &s);
    EXPECT_FALSE(s.ok()) << c.doc;
    ASSERT_GE(events.size(), 2u) << c.doc;
    EXPECT_EQ(events.back(), "error") << c.doc;
    EXPECT_EQ(events[events.size() - 2], c.lastBeforeError) << c.doc;
    EXPECT_EQ(std::count(events.begin(), events.end(), "error"), 1) << c.doc;
  }
}

// No bytes at all, given whole or as a push of nothing, is an empty
// document: one error that says so, and the thread's next reader reads.
TEST(SaxReader, NoBytesIsAnEmptyDocument) {
  for (bool push : {false, true}) {
    Recorder r;
    SaxReader reader(r);
    Status s;
    if (push) {
      EXPECT_TRUE(reader.push("").ok());
      s = reader.finish();
    } else {
      s = reader.parse("");
    }
    EXPECT_EQ(s.message(), "XML error 4 at line 1: Document is empty") << push;
    EXPECT_EQ(r.errors, 1) << push;
    EXPECT_TRUE(reader.failed()) << push;
  }
  Status s;
  EXPECT_EQ(parseWhole("<r>x</r>", &s).size(), 3u);
  EXPECT_TRUE(s.ok()) << s.message();
}

TEST(SaxReader, LoadsNothingADocumentNames) {
  // An external entity of any scheme, and a DTD, are never fetched.
  const char* doc =
      "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"file:///etc/hostname\" [<!ENTITY e SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY i \"inner\">]><rss><a>&e;</a><b>&i;</b></rss>";
  auto events = parseWhole(doc);
  for (const auto& e : events) {
    EXPECT_EQ(e.find("root:"), std::string::npos) << e;
    EXPECT_EQ(e.find("inner"), std::string::npos) << e;
  }
}

// Each encoding is read alike by a new reader and by one that follows
// readers of other encodings (and a broken document) on the same thread.
TEST(SaxReader, EncodingsAndByteOrderMark) {
  // Latin-1 text as UTF-16LE.
  auto utf16 = [](std::string_view latin1) {
    std::string out;
    for (char c : latin1) out += {c, '\0'};
    return out;
  };
  auto utf16be = [](std::string_view latin1) {
    std::string out;
    for (char c : latin1) out += {'\0', c};
    return out;
  };
  const std::string docs[] = {
      "\xEF\xBB\xBF<r>\xC3\xA9</r>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
      "\xFF\xFE" + utf16("<r>\xE9</r>"),  // with its mark
      // A mark and a declaration that names another encoding: the mark holds.
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xC3\xA9</r>",
      "\xFF\xFE" + utf16("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>"),
      "\xFE\xFF" + utf16be("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9</r>"),
      utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xE9</r>"),  // without
      // A declaration longer than the 45 characters libxml2 first converts
      // of an encoding it detected, in a document given whole.
      "\xFF\xFE" + utf16("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><r>\xE9</r>"),
      "\xFE\xFF" + utf16be("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><r>\xE9</r>"),
      utf16("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><r>\xE9</r>"),
      "<r>\xC3\xA9</r>",
  };
  for (int round = 0; round < 3; ++round)
    for (const std::string& doc : docs) {
      Status s;
      auto events = parseWhole(doc, &s);
      EXPECT_TRUE(s.ok()) << round << " " << s.message();
      ASSERT_EQ(events.size(), 3u) << round;
      EXPECT_EQ(events[1], "text \xC3\xA9") << round;
      // Pushed a byte at a time, the mark arrives in pieces.
      Recorder r;
      SaxReader reader(r);
      for (char c : doc) (void)reader.push(std::string_view(&c, 1));
      EXPECT_TRUE(reader.finish().ok()) << round << " " << reader.error().message();
      r.flush();
      EXPECT_EQ(r.events, events) << round;
      EXPECT_FALSE(parseWhole("<r>&nbsp;</r>", &s).empty());
      EXPECT_FALSE(s.ok());
    }
}

// A byte the declared encoding does not define stops the parse with an
// error, whole or pushed, in the first piece libxml2 is given or a later
// one; what came before it stands.
TEST(SaxReader, BytesTheEncodingLacksAreAFatalError) {
  std::string many;
  while (many.size() <= 2 * SaxReader::kChunkBytes) many += "<a>x</a>";
  for (const std::string& before : {std::string("<a>x</a>"), many}) {
    const std::string doc =
        cat({"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>", before, "<b>\x81</b>", before, "</r>"});
    const size_t wantBefore = 2 + 3 * (before.size() / 8);  // start r, then start, text and end of each a
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{4096}}) {
      if (chunk == 1 && before.size() > 8) continue;
      Recorder r;
      SaxReader reader(r);
      Status s;
      if (chunk == 0) {
        s = reader.parse(doc);
      } else {
        for (size_t i = 0; i < doc.size(); i += chunk) (void)reader.push(std::string_view(doc).substr(i, chunk));
        s = reader.finish();
      }
      r.flush();
      EXPECT_FALSE(s.ok()) << before.size() << " " << chunk;
      EXPECT_EQ(r.errors, 1) << before.size() << " " << chunk;
      ASSERT_GE(r.events.size(), wantBefore) << before.size() << " " << chunk;
      EXPECT_EQ(r.events[wantBefore - 1], "start b {} b") << before.size() << " " << chunk;
      EXPECT_EQ(r.events.back(), "error") << before.size() << " " << chunk;
      // The thread's next reader (on the kept context after a small
      // document) reads as a new one.
      Status next;
      EXPECT_EQ(parseWhole("<r>\xC3\xA9</r>", &next),
                (std::vector<std::string>{"start r {} r", "text \xC3\xA9", "end r {}"}));
      EXPECT_TRUE(next.ok()) << next.message();
    }
  }
}

TEST(SaxReader, PushModeInAnyChunkSizeGivesTheSameEvents) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss xmlns:p=\"urn:p\"><channel><title>T \xC3\xA9</title>"
      "<item><p:d a=\"1\">x<![CDATA[y]]></p:d></item></channel></rss><oops/>";
  auto whole = parseWhole(doc);
  for (size_t chunk : {1u, 2u, 3u, 7u, 64u}) {
    Recorder r;
    SaxReader reader(r);
    for (size_t i = 0; i < doc.size(); i += chunk) (void)reader.push(std::string_view(doc).substr(i, chunk));
    EXPECT_FALSE(reader.finish().ok());
    r.flush();
    EXPECT_EQ(r.events, whole) << chunk;
  }
}

// A call after the end is refused without being the document's error; a
// failed document answers with its own error; neither outlives the reader.
TEST(SaxReader, CallsAfterTheEndAreRefused) {
  struct Case {
    const char* doc;
    StatusCode after;
    bool failed;
  };
  for (const Case& c : {Case{"<r/>", StatusCode::kFailedPrecondition, false},
                        Case{"<r>&nbsp;</r>", StatusCode::kInvalidArgument, true}}) {
    {
      Recorder r;
      SaxReader reader(r);
      const Status first = reader.parse(c.doc);
      EXPECT_EQ(reader.push("<more/>").code(), c.after) << c.doc;
      EXPECT_EQ(reader.finish().code(), c.after) << c.doc;
      EXPECT_EQ(reader.failed(), c.failed) << c.doc;
      if (c.failed) {
        EXPECT_EQ(reader.finish(), first) << c.doc;
      }
      EXPECT_EQ(r.errors, c.failed ? 1 : 0) << c.doc;
    }
    // The thread's next reader starts with neither.
    Recorder r;
    SaxReader next(r);
    EXPECT_TRUE(next.push("<r/>").ok()) << c.doc;
    EXPECT_TRUE(next.finish().ok()) << c.doc;
  }
}

// Past libxml2's 10 MB look-up limit for one piece of input, given whole
// and as one push.
TEST(SaxReader, DocumentsOverTenMegabytesParseWhole) {
  std::string doc = "<r>";
  for (int i = 0; i < 3000; ++i) doc += cat({"<e><![CDATA[", std::string(4000, 'x'), "]]></e>"});
  doc += "</r>";
  for (bool push : {false, true}) {
    Recorder r;
    SaxReader reader(r);
    Status s = push ? reader.push(doc) : reader.parse(doc);
    if (push && s.ok()) s = reader.finish();
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(r.errors, 0);
    r.flush();
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "end e {}"), 3000);
  }
}

}  // namespace
}  // namespace plat::xml
