/*
 * Checks parsing and walking together, on small literal documents whose expected text or event
 * trace is spelled out. The cases cover document order, attributes, the split between text and
 * CDATA, external names and deep nesting. One of them writes a file to the test's temporary
 * directory.
 */
#include "platform/xml/HtmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace plat::xml {
namespace {

TEST(HtmlDocument, TextInDocumentOrder) {
  auto doc = HtmlDocument::parse("<p>Hello <b>World</b></p><br>Bye &amp; &#8217;");
  ASSERT_TRUE(doc.ok());
  // Neither </p> nor <br> adds a space or line break, hence "WorldBye"; &#8217; is U+2019, three
  // bytes in UTF-8.
  EXPECT_EQ((*doc)->textContent(), "Hello WorldBye & \xE2\x80\x99");
  EXPECT_EQ(HtmlDocument::parserOptions(), 2401);
}

TEST(HtmlDocument, WalkGivesStartsEndsAndAttributes) {
  auto doc = HtmlDocument::parse("<div><a href=\"http://h/x\">l</a><i>e</i></div>");
  ASSERT_TRUE(doc.ok());
  std::string trace;
  HtmlDocument::Visitor v;
  v.start = [&](std::string_view name, const auto& attr) {
    trace += '<';
    trace += name;
    if (name == "a") {
      trace += ' ';
      trace += attr("href");
    }
    trace += '>';
  };
  v.end = [&](std::string_view name) {
    trace += "</";
    trace += name;
    trace += '>';
  };
  v.text = [&](std::string_view t) { trace += t; };
  (*doc)->walk(v);
  // The html and body elements are not in the input: the parser supplies them, and walk() reports
  // them like others.
  EXPECT_EQ(trace, "<html><body><div><a http://h/x>l</a><i>e</i></div></body></html>");
}

TEST(HtmlDocument, ScriptAndStyleBodiesAreNoText) {
  auto doc = HtmlDocument::parse("<style>p { color: red }</style><p>Hello</p><script>alert(1)</script>");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)->textContent(), "Hello");
  std::string text, cdata;
  HtmlDocument::Visitor v;
  v.text = [&](std::string_view t) { text += t; };
  (*doc)->walk(v);
  EXPECT_EQ(text, "p { color: red }Helloalert(1)") << "without a cdata callback the bodies come as text";
  // The callbacks append, so the first walk's text must go before the same visitor is used again.
  text.clear();
  v.cdata = [&](std::string_view t) { cdata += t; };
  (*doc)->walk(v);
  EXPECT_EQ(text, "Hello");
  EXPECT_EQ(cdata, "p { color: red }alert(1)");
}

TEST(HtmlDocument, NamesNothingToFetch) {
  // An external entity and a DTD named by a file: neither is loaded.
  const std::string secret = ::testing::TempDir() + "/html_secret.txt";
  // The file has to exist with known content: were &x; expanded from it, SECRET would show up in
  // the text.
  std::ofstream(secret) << "SECRET";
  auto doc = HtmlDocument::parse("<!DOCTYPE html SYSTEM \"file://" + secret + "\"><!ENTITY x SYSTEM \"file://" +
                                 secret + "\"><p>&x;<img src=\"file://" + secret + "\"></p>");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)->textContent().find("SECRET"), std::string::npos);
  EXPECT_FALSE(HtmlDocument::parse("").ok());
}

TEST(HtmlDocument, DeepNestingDoesNotExhaustTheStack) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<span>";
  deep += "x";
  // libxml2 stops nesting at its depth limit; the parse still ends cleanly.
  auto doc = HtmlDocument::parse(deep);
  // Either parse result is accepted here; what counts is that the walk returns. The shallow
  // document then checks that text inside nested spans is found.
  if (doc.ok()) (void)(*doc)->textContent();
  auto shallow = HtmlDocument::parse("<span><span><span>x</span></span></span>");
  ASSERT_TRUE(shallow.ok());
  EXPECT_EQ((*shallow)->textContent(), "x");
}

}  // namespace
}  // namespace plat::xml
