/*
 * Checks PBDataReader on bytes built mostly with PBDataWriter. Two table-driven tests cover
 * skipValue: the first expects the reader to land exactly on the next field, the second expects a
 * refusal and tells one with the error flag from one without. A last test covers a single-byte
 * read at the end of the data.
 */
#include "platform/protobuf/PBDataReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/protobuf/PBDataWriter.h"

namespace plat {
namespace {

using Wire = PBDataReader::WireType;

// n bytes of a fixed-width value (each a one-byte varint).
void fixedBytes(PBDataWriter& w, int n) {
  // 0x7f is below 0x80, so a varint of it takes exactly one byte and n calls give n bytes.
  for (int i = 0; i < n; ++i) w.writeVarint(0x7f);
}

// A field a reader does not know, of each wire type, is skipped whole: the
// field after it reads as written.
TEST(PBDataReaderTest, SkipsAnUnknownFieldOfEveryWireTypeAndReadsTheNextOne) {
  struct Case {
    const char* what;
    std::function<void(PBDataWriter&)> unknown;
  };
  std::vector<Case> cases = {
      {"varint", [](PBDataWriter& w) { w.writeInt32Field(9, -1); }},
      {"fixed64", [](PBDataWriter& w) { w.writeKey(9, Wire::kFixed64), fixedBytes(w, 8); }},
      {"length-delimited", [](PBDataWriter& w) { w.writeBytesField(9, std::string(300, 'x')); }},
      {"fixed32", [](PBDataWriter& w) { w.writeKey(9, Wire::kFixed32), fixedBytes(w, 4); }},
      {"group holding a group",
       [](PBDataWriter& w) {
         // The inner group sits between two ordinary fields, so a skip that stopped at the first
         // end key would land on field 4 instead of the field after the group.
         w.writeKey(9, Wire::kStartGroup);
         w.writeInt64Field(1, 5);
         w.writeKey(2, Wire::kStartGroup);
         w.writeBytesField(3, "inner");
         w.writeKey(2, Wire::kEndGroup);
         w.writeBytesField(4, "after");
         w.writeKey(9, Wire::kEndGroup);
       }},
  };
  for (const auto& c : cases) {
    PBDataWriter w;
    c.unknown(w);
    w.writeUint32Field(1, 300);
    const std::string bytes = w.take();
    PBDataReader r(bytes);
    // Reads the unknown field's key first, because skipValue expects the position just after it;
    // the low three bits are the wire type.
    const uint64_t key = r.readVarint();
    EXPECT_TRUE(r.skipValue(static_cast<uint32_t>(key & 7))) << c.what;
    // Field 1 as a varint has the key (1 << 3) | 0 = 8; another value means the skip ended in the
    // wrong place.
    EXPECT_EQ(r.readVarint(), (1u << 3) | Wire::kVarint) << c.what;
    EXPECT_EQ(r.readVarint(), 300u) << c.what;
    EXPECT_FALSE(r.hasMoreData()) << c.what;
    EXPECT_FALSE(r.hasError()) << c.what;
  }
}

// Bytes that end inside the value, or a wire type with no form, cannot be
// skipped: the reader says so rather than reading on in step with nothing.
TEST(PBDataReaderTest, RefusesToSkipAValueThatEndsEarlyOrHasNoWireType) {
  struct Case {
    const char* what;
    uint32_t type;
    std::function<void(PBDataWriter&)> value;
    // True where the data ran out, false where the wire type itself has no form to skip.
    bool setsError;
  };
  std::vector<Case> cases = {
      {"fixed64 short", Wire::kFixed64, [](PBDataWriter& w) { fixedBytes(w, 7); }, true},
      {"fixed32 short", Wire::kFixed32, [](PBDataWriter& w) { fixedBytes(w, 3); }, true},
      {"length past the end", Wire::kLengthDelimited, [](PBDataWriter& w) { w.writeVarint(5), w.writeVarint(1); }, true},
      {"group without its end", Wire::kStartGroup, [](PBDataWriter& w) { w.writeInt64Field(1, 1); }, true},
      {"inner group without its end", Wire::kStartGroup,
       [](PBDataWriter& w) { w.writeKey(2, Wire::kStartGroup), w.writeKey(1, Wire::kEndGroup); }, true},
      {"group holding a short value", Wire::kStartGroup, [](PBDataWriter& w) { w.writeKey(3, Wire::kFixed64); }, true},
      {"group holding an unknown wire type", Wire::kStartGroup, [](PBDataWriter& w) { w.writeKey(3, 6); }, false},
      {"wire type 6", 6, [](PBDataWriter& w) { w.writeVarint(0); }, false},
      {"wire type 7", 7, [](PBDataWriter& w) { w.writeVarint(0); }, false},
  };
  for (const auto& c : cases) {
    PBDataWriter w;
    c.value(w);
    const std::string bytes = w.take();
    PBDataReader r(bytes);
    // The value stands alone, without a key in front, as its type comes from the table.
    EXPECT_FALSE(r.skipValue(c.type)) << c.what;
    EXPECT_EQ(r.hasError(), c.setsError) << c.what;
  }
}

TEST(PBDataReaderTest, AByteReadPastTheEndIsZeroAndAnError) {
  const std::string bytes = "\x01";
  PBDataReader r(bytes);
  EXPECT_EQ(r.readByte(), 1);
  EXPECT_FALSE(r.hasError());
  EXPECT_EQ(r.readByte(), 0);
  EXPECT_TRUE(r.hasError());
  EXPECT_FALSE(r.hasMoreData());
}

}  // namespace
}  // namespace plat
