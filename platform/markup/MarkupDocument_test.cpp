/*
 * Checks parsing on whole documents in memory: one accepted document whose attributes and texts
 * are compared, a table of documents that must each be refused, and a document just under and just
 * over the size limit. The cases share no state.
 */
#include "platform/markup/MarkupDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace plat::markup {
namespace {

TEST(MarkupDocumentTest, MenuItemsKeepTheirAttributesAndTexts) {
  auto doc = MarkupDocument::parse(
      "<?xml version=\"1.0\"?>\n<menuBar>\n  <menuItem id=\"featured\" title=\"Featured &amp; New\">"
      "<text>one</text><text><![CDATA[two <b>]]></text></menuItem>\n  <menuItem title=\"Plain\"/>\n</menuBar>");
  ASSERT_TRUE(doc.ok()) << doc.status().toString();
  ASSERT_EQ(doc->menuItems.size(), 2u);
  EXPECT_EQ(doc->menuItems[0].canonicalIdentifier(), "featured");
  EXPECT_EQ(doc->menuItems[0].title(), "Featured & New");
  // The CDATA section keeps <b> as characters, so it opens no element and is not refused.
  EXPECT_EQ(doc->menuItems[0].texts, (std::vector<std::string>{"one", "two <b>"}));
  EXPECT_EQ(doc->menuItems[1].canonicalIdentifier(), "");
  EXPECT_TRUE(doc->menuItems[1].texts.empty());
}

TEST(MarkupDocumentTest, BadDocumentsAreRefusedWhole) {
  const char* bad[] = {
      "<menuItem id=\"a\" title=\"A\"/>",                                        // outside menuBar
      "<menuBar><menuItem title=\"A\"><menuItem title=\"B\"/></menuItem></menuBar>",  // inside another
      "<menuBar><menuItem id=\"a\"/></menuBar>",                                 // no title
      "<menuBar><tab title=\"A\"/></menuBar>",                                   // unknown element
      "<menuBar>words<menuItem title=\"A\"/></menuBar>",                         // stray text
      "<menuBar/>",                                                              // nothing to show
      "<menuBar><menuItem title=\"A\"",                                          // cut off
      "<!DOCTYPE menuBar [<!ENTITY e \"x\">]><menuBar><menuItem title=\"&e;\"/></menuBar>",
      "<!DOCTYPE menuBar SYSTEM \"http://127.0.0.1:1/x.dtd\"><menuBar><menuItem title=\"&e;\"/></menuBar>",
      "<m:menuBar xmlns:m=\"urn:x\"><menuItem title=\"A\"/></m:menuBar>",
  };
  for (const char* text : bad) EXPECT_FALSE(MarkupDocument::parse(text).ok()) << text;
}

TEST(MarkupDocumentTest, DocumentsOverTheSizeLimitAreRefused) {
  std::string item = "<menuItem title=\"A\"/>";
  std::string body = "<menuBar>";
  while (body.size() + item.size() + 10 <= MarkupDocument::kMaxBytes) body += item;
  // The 10 in the loop leaves room for the closing tag. Each item is 21 bytes and the opening tag
  // 9, so 12482 items give 262131 bytes, and 262141 with the closing tag, under the limit of
  // 262144.
  EXPECT_TRUE(MarkupDocument::parse(body + "</menuBar>").ok());
  // Twenty spaces bring it to 262161 bytes; white space is allowed there, so only the size can
  // refuse it.
  EXPECT_FALSE(MarkupDocument::parse(body + std::string(20, ' ') + "</menuBar>").ok());
}

}  // namespace
}  // namespace plat::markup
