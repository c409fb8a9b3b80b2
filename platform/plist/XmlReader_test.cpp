/*
 * Table tests for the XML property-list reader, in which each table case is a document given to a
 * newly made reader. Accepted documents are compared twice, with a value built by hand and with
 * what the codec's reader makes of the same bytes; refused ones are held to an error code and to a
 * message that carries a line. A helper wraps the bodies that need no unusual prologue, so such a
 * case shows just the element under test. The last two tests pin the reported line number and the
 * exact edges of the limits on nesting, values and bytes.
 */
#include "platform/plist/XmlReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using plat::Value;
using plat::ValueRef;
namespace pl = plat::plist;

namespace {

std::string doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

ValueRef str(const std::string& s) { return Value::string(s); }
// An empty list gives a data value of no bytes, which is what both <data/> and a whitespace-only
// element are expected to read as.
ValueRef data(std::initializer_list<uint8_t> b) { return Value::data(Value::Bytes(b)); }

struct Accepted {
  const char* name;
  // Held as a std::string so that a case can be put together by doc() and passed on with its exact
  // size.
  std::string xml;
  ValueRef want;
};

// What the reader accepts, and the codec's reader (decode's old path) reads to
// the same value.
TEST(XmlReader, ReadsTheFormsWritersUse) {
  const double inf = std::numeric_limits<double>::infinity();
  // Reference length is counted with the '#' but without '&' and ';': #0000065 and #x000042 have
  // exactly eight characters, the longest accepted. Wanted dates are seconds from 2001-01-01 UTC,
  // so the start of 1970 is -978307200, and the 2069 and 1932 dates sit at 2147483647 and
  // -2147483647. Integers may be signed hexadecimal, with surrounding whitespace ignored: 0x1F is
  // 31 and -0x10 is -16.
  const Accepted cases[] = {
      {"named entities", doc("<string>a&amp;b&lt;c&gt;d&quot;e&apos;f</string>"), str("a&b<c>d\"e'f")},
      {"character references", doc("<string>&#65;&#x42;&#xe9;&#x1F600;</string>"), str("AB\xc3\xa9\xf0\x9f\x98\x80")},
      {"references of three UTF-8 bytes", doc("<string>&#x800;&#x20AC;&#8364;&#xFFFD;</string>"),
       str("\xe0\xa0\x80\xe2\x82\xac\xe2\x82\xac\xef\xbf\xbd")},
      {"references of eight characters with leading zeros", doc("<string>&#0000065;&#x000042;&#x40041;</string>"),
       str("AB\xf1\x80\x81\x81")},
      {"CDATA and comments in text", doc("<string>x<![CDATA[<a>&amp;]]><!-- c -->y</string>"), str("x<a>&amp;y")},
      {"bytes kept as written", doc("<string>a\x01\r\nb\t</string>"), str("a\x01\r\nb\t")},
      {"empty strings", doc("<array><string/><string></string><string><![CDATA[]]></string></array>"),
       Value::array({str(""), str(""), str("")})},
      {"integers", doc("<array><integer>0</integer><integer>-0</integer><integer>+7</integer><integer> 42\n</integer>"
                       "<integer>0x1F</integer><integer>-0x10</integer></array>"),
       Value::array({Value::int64(0), Value::int64(0), Value::int64(7), Value::int64(42), Value::int64(31),
                     Value::int64(-16)})},
      {"integer bounds", doc("<array><integer>-9223372036854775808</integer><integer>9223372036854775807</integer>"
                             "<integer>0x7fffffffffffffff</integer></array>"),
       Value::array({Value::int64(std::numeric_limits<int64_t>::min()),
                     Value::int64(std::numeric_limits<int64_t>::max()),
                     Value::int64(std::numeric_limits<int64_t>::max())})},
      {"reals", doc("<array><real>0.5</real><real>-2.5e-3</real><real> 3 </real><real>+infinity</real>"
                    "<real>-infinity</real><real>1e308</real><real>4.9406564584124654e-324</real></array>"),
       Value::array({Value::float64(0.5), Value::float64(-2.5e-3), Value::float64(3), Value::float64(inf),
                     Value::float64(-inf), Value::float64(1e308), Value::float64(4.9406564584124654e-324)})},
      {"dates and their edges", doc("<array><date>2001-01-01T00:00:00Z</date><date>2020-02-29T12:00:00Z</date>"
                                    "<date>1970-01-01T00:00:00Z</date><date>2069-01-19T03:14:07Z</date>"
                                    "<date>1932-12-13T20:45:53Z</date></array>"),
       Value::array({Value::date(0), Value::date(604670400), Value::date(-978307200), Value::date(2147483647),
                     Value::date(-2147483647)})},
      {"base64 with whitespace and padding", doc("<array><data>\n\tAAEC\n\tAw==\n</data><data>AA==</data>"
                                                  "<data>AAA=</data><data/><data>\n</data></array>"),
       Value::array({data({0, 1, 2, 3}), data({0}), data({0, 0}), data({}), data({})})},
      {"a repeated key keeps the last value",
       doc("<dict><key>b</key><integer>1</integer><key>a</key><true/><key>b</key><integer>2</integer></dict>"),
       Value::dictionary({{"a", Value::boolean(true)}, {"b", Value::int64(2)}})},
      {"keys with references and the empty key",
       doc("<dict><key>a&amp;b</key><dict><key>x</key><string>v</string></dict><key></key><false/></dict>"),
       Value::dictionary({{"a&b", Value::dictionary({{"x", str("v")}})}, {"", Value::boolean(false)}})},
      {"booleans and empty containers",
       doc("<array><true/><false></false><true> </true><dict/><array></array><dict>\n</dict></array>"),
       Value::array({Value::boolean(true), Value::boolean(false), Value::boolean(true), Value::dictionary(),
                     Value::array(), Value::dictionary()})},
      {"an archive reference stays a dictionary", doc("<dict><key>CF$UID</key><integer>3</integer></dict>"),
       Value::dictionary({{"CF$UID", Value::int64(3)}})},
      {"a bare root", "<string>bare</string>", str("bare")},
      {"comments, instructions and whitespace around",
       "<?xml version=\"1.0\"?><!-- a --><?pi x=\"?>\"?>\n<plist><!-- b --><array>\n<!-- c --><?pi?>"
       "<integer>1</integer>\n</array >\n</plist ><!-- d -->\n\n",
       Value::array({Value::int64(1)})},
  };
  for (const auto& c : cases) {
    // A new reader for each case keeps the error code of one document from showing up in the check
    // of the next.
    pl::XmlReader reader;
    plat::StatusOr<ValueRef> v = reader.read(c.xml.data(), c.xml.size());
    // This has to be a fatal check, because the next lines dereference the result; the first
    // refused case therefore ends the test.
    ASSERT_TRUE(v.ok()) << c.name << ": " << v.status().toString();
    EXPECT_TRUE((*v)->equals(*c.want)) << c.name;
    // Success must leave the code at 0, since a caller may look at the code rather than the
    // status.
    EXPECT_EQ(reader.errorCode(), 0) << c.name;
    // The second opinion: the hand-written value could share a mistake with the reader, so the
    // codec reads the same bytes and its value is compared with the reader's.
    ValueRef codec = pl::decodeXmlWithCodec(c.xml.data(), c.xml.size());
    ASSERT_TRUE(codec) << c.name;
    EXPECT_TRUE(codec->equals(**v)) << c.name;
  }
  // NaN is unequal to itself under ==, so it stands apart from the table and is tested by its
  // class instead of against a wanted value.
  const std::string nan = doc("<real>nan</real>");
  pl::XmlReader reader;
  plat::StatusOr<ValueRef> v = reader.read(nan.data(), nan.size());
  ASSERT_TRUE(v.ok());
  // Starts as an ordinary number, so the check below fails if the value yields no double.
  double d = 0;
  (*v)->numberAs(d);
  EXPECT_TRUE(std::isnan(d));
}

struct Refused {
  const char* name;
  // Carries its own length because one case embeds a zero byte. That document is 7 + 8 + 3 + 9 + 8
  // = 35 characters, and without the explicit 35 the string would end right after the 'a'.
  std::string xml;
  // The exact code matters, as it tells bad syntax from a well-formed value that does not fit.
  long code;
};

// Refusals name a code and a line; many of these the codec read as a silent
// zero, an empty value or a wrong number.
TEST(XmlReader, RefusesMalformedInputWithAClearError) {
  // Many cases sit one step past an accepted form. 9223372036854775808 is one above the int64
  // maximum, and 2069-01-19T03:14:08Z is 2147483648 seconds from 2001, one above the last accepted
  // date. Integers and dates out of range have codes of their own, while a real such as 1e400
  // counts as malformed. A surrogate reference parses as a number but has no UTF-8 form, hence the
  // UTF-8 code; 0x110000 lies past the last code point and is malformed.
  const Refused cases[] = {
      {"unknown entity", doc("<string>&e;</string>"), pl::kErrorMalformed},
      {"unterminated reference", doc("<string>&amp</string>"), pl::kErrorMalformed},
      {"NUL reference", doc("<string>&#0;</string>"), pl::kErrorMalformed},
      {"reference past Unicode", doc("<string>&#x110000;</string>"), pl::kErrorMalformed},
      {"surrogate reference", doc("<string>&#xD800;</string>"), pl::kErrorInvalidUtf8},
      // The codec refuses a reference of more than eight characters, however many of them are zeros.
      {"long hexadecimal reference", doc("<string>&#x0040041;</string>"), pl::kErrorMalformed},
      {"long decimal reference", doc("<string>&#00000065;</string>"), pl::kErrorMalformed},
      {"internal subset", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>",
       pl::kErrorMalformed},
      {"empty integer", doc("<integer/>"), pl::kErrorMalformed},
      {"half-numeric integer", doc("<integer>7abc</integer>"), pl::kErrorMalformed},
      {"integer with a leading zero", doc("<integer>0777</integer>"), pl::kErrorMalformed},
      {"double sign", doc("<integer>--1</integer>"), pl::kErrorMalformed},
      {"fraction in an integer", doc("<integer>1.5</integer>"), pl::kErrorMalformed},
      {"reference in an integer", doc("<integer>&#49;</integer>"), pl::kErrorMalformed},
      {"integer above the range", doc("<integer>9223372036854775808</integer>"), pl::kErrorIntegerRange},
      {"integer below the range", doc("<integer>-9223372036854775809</integer>"), pl::kErrorIntegerRange},
      {"hexadecimal above the range", doc("<integer>0x8000000000000000</integer>"), pl::kErrorIntegerRange},
      {"huge integer", doc("<integer>99999999999999999999999</integer>"), pl::kErrorIntegerRange},
      {"empty real", doc("<real></real>"), pl::kErrorMalformed},
      {"half-numeric real", doc("<real>1.5x</real>"), pl::kErrorMalformed},
      {"hexadecimal real", doc("<real>0x1p3</real>"), pl::kErrorMalformed},
      {"real beyond the range", doc("<real>1e400</real>"), pl::kErrorMalformed},
      {"day past the month", doc("<date>2019-02-29T00:00:00Z</date>"), pl::kErrorMalformed},
      {"month 13", doc("<date>2020-13-01T00:00:00Z</date>"), pl::kErrorMalformed},
      {"fraction of a second", doc("<date>2020-02-03T04:05:06.5Z</date>"), pl::kErrorMalformed},
      {"date without time", doc("<date>2020-02-03</date>"), pl::kErrorMalformed},
      {"date without zone", doc("<date>2020-02-03T04:05:06</date>"), pl::kErrorMalformed},
      {"empty date", doc("<date/>"), pl::kErrorMalformed},
      {"whitespace around a date", doc("<date> 2020-02-03T04:05:06Z</date>"), pl::kErrorMalformed},
      {"date after 32-bit seconds", doc("<date>2069-01-19T03:14:08Z</date>"), pl::kErrorDateRange},
      {"date before 32-bit seconds", doc("<date>1901-12-13T20:45:52Z</date>"), pl::kErrorDateRange},
      {"unpadded base64", doc("<data>AAE</data>"), pl::kErrorMalformed},
      {"padding alone", doc("<data>A===</data>"), pl::kErrorMalformed},
      {"data after padding", doc("<data>AA==AA==</data>"), pl::kErrorMalformed},
      {"not base64", doc("<data>!!!!</data>"), pl::kErrorMalformed},
      {"key without a value", doc("<dict><key>a</key></dict>"), pl::kErrorMalformed},
      {"value without a key", doc("<dict><integer>1</integer></dict>"), pl::kErrorMalformed},
      {"self-closing key", doc("<dict><key/><true/></dict>"), pl::kErrorMalformed},
      {"key outside a dictionary", doc("<array><key>a</key></array>"), pl::kErrorMalformed},
      {"unknown element", doc("<unknown/>"), pl::kErrorMalformed},
      {"mismatched end tag", doc("<string>a</String>"), pl::kErrorMalformed},
      {"crossed end tags", doc("<array><dict></array></dict>"), pl::kErrorMalformed},
      {"element inside text", doc("<string>a<b/>c</string>"), pl::kErrorMalformed},
      {"text between elements", doc("<array>junk<true/></array>"), pl::kErrorMalformed},
      {"unquoted attribute", "<plist version=1.0><true/></plist>", pl::kErrorMalformed},
      {"single-quoted attribute", "<plist version='1.0'><true/></plist>", pl::kErrorMalformed},
      {"empty plist", "<plist/>", pl::kErrorMalformed},
      {"plist without a value", "<plist>\n</plist>", pl::kErrorMalformed},
      {"two values", doc("<true/><false/>"), pl::kErrorMalformed},
      {"missing end of plist", "<plist><true/>", pl::kErrorMalformed},
      {"unterminated string", "<plist><string>abc", pl::kErrorMalformed},
      {"trailing bytes", doc("<true/>") + "x", pl::kErrorMalformed},
      {"unterminated comment", "<!-- x <plist><true/></plist>", pl::kErrorMalformed},
      {"instruction without a target", "<?><plist><true/></plist>", pl::kErrorMalformed},
      {"NUL byte", std::string("<plist><string>a\0b</string></plist>", 35), pl::kErrorMalformed},
      {"string not UTF-8", doc("<string>\xc0\x80</string>"), pl::kErrorInvalidUtf8},
      {"key not UTF-8", doc("<dict><key>\xe2\x82</key><true/></dict>"), pl::kErrorInvalidUtf8},
      {"no element", "<?xml version=\"1.0\"?>\n", pl::kErrorMalformed},
  };
  for (const auto& c : cases) {
    pl::XmlReader reader;
    plat::StatusOr<ValueRef> v = reader.read(c.xml.data(), c.xml.size());
    // Fatal, since the message of a refusal is read from the status below.
    ASSERT_FALSE(v.ok()) << c.name;
    EXPECT_EQ(reader.errorCode(), c.code) << c.name << ": " << v.status().message();
    // Looks for the opening of the line suffix alone, so the wording of a message can change
    // without touching the table. The number itself is pinned by the next test.
    EXPECT_NE(v.status().message().find("(line "), std::string::npos) << c.name << ": " << v.status().message();
  }
  pl::XmlReader reader;
  // No input at all has its own code, apart from malformed text. The line suffix is not asked for
  // here, as there is no line to name.
  EXPECT_FALSE(reader.read(nullptr, 0).ok());
  EXPECT_EQ(reader.errorCode(), pl::kErrorEmpty);
}

TEST(XmlReader, NamesTheLineOfAFault) {
  const std::string xml = "<plist>\n<array>\n<integer>1</integer>\n<integer>x</integer>\n</array>\n</plist>";
  pl::XmlReader reader;
  plat::StatusOr<ValueRef> v = reader.read(xml.data(), xml.size());
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.status().message().find("malformed integer (line 4)"), std::string::npos) << v.status().message();
}

TEST(XmlReader, HoldsItsBounds) {
  struct Nesting {
    const char* open;
    const char* leaf;
    const char* close;
  };
  // Arrays and dictionaries are both tried, so that a depth check missing from one kind of
  // container would show. The array chain ends in an empty array, while the dictionary chain needs
  // a leaf because a key must have a value.
  for (const Nesting& n : {Nesting{"<array>", "", "</array>"}, Nesting{"<dict><key>k</key>", "<true/>", "</dict>"}}) {
    auto nested = [&](size_t depth) {
      std::string s;
      for (size_t i = 0; i < depth; ++i) s += n.open;
      s += n.leaf;
      for (size_t i = 0; i < depth; ++i) s += n.close;
      return doc(s);
    };
    pl::XmlReader reader;
    // Exactly kMaxDepth containers must pass. In the dictionary chain the <true/> lies inside the
    // innermost one, so a scalar leaf does not use up a level.
    const std::string most = nested(pl::kMaxDepth);
    EXPECT_TRUE(reader.read(most.data(), most.size()).ok()) << n.open;
    // The first depth is the smallest one refused; the second is far beyond it, where a reader
    // that went on recursing could run out of stack. The same reader serves all these reads, so it
    // must also recover from an earlier refusal.
    for (size_t depth : {pl::kMaxDepth + 1, size_t{100000}}) {
      const std::string deep = nested(depth);
      EXPECT_FALSE(reader.read(deep.data(), deep.size()).ok()) << n.open << depth;
      EXPECT_EQ(reader.errorCode(), pl::kErrorTooDeep) << n.open << depth;
    }
  }

  // Three values, because the array counts along with its two booleans: a limit of 2 refuses the
  // document and a limit of 3 accepts it.
  const std::string three = doc("<array><true/><true/></array>");
  pl::XmlReader fewValues(pl::Limits{2, 100});
  EXPECT_FALSE(fewValues.read(three.data(), three.size()).ok());
  EXPECT_EQ(fewValues.errorCode(), pl::kErrorTooLarge);
  EXPECT_TRUE(pl::XmlReader(pl::Limits{3, 100}).read(three.data(), three.size()).ok());

  // Keys count as bytes, and data counts its decoded bytes.
  const std::string bytes = doc("<dict><key>abcd</key><data>AAAA</data><key>e</key><string>fg</string></dict>");
  // The total is 4 for "abcd", 3 for the bytes decoded from AAAA, 1 for "e" and 2 for "fg", which
  // makes 10. A limit of 9 is thus one short, and counting the base64 text instead of its bytes
  // would give 11 and fail the accepting check below.
  pl::XmlReader fewBytes(pl::Limits{100, 9});
  EXPECT_FALSE(fewBytes.read(bytes.data(), bytes.size()).ok());
  EXPECT_EQ(fewBytes.errorCode(), pl::kErrorTooLarge);
  EXPECT_TRUE(pl::XmlReader(pl::Limits{100, 10}).read(bytes.data(), bytes.size()).ok());
}

}  // namespace
