/*
 * Checks FrameDecoder against encodeFrame() and hand-built headers, then archive() against
 * unarchive(). The frame tests pass bytes through feed(), or prepare() and commit(), and look at
 * what next(), missing() and buffered() answer. The archive tests write value trees, read them
 * back, and compare a fresh read with one into the caller's dictionary.
 */
#include "platform/ipc/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/ipc/Frame.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/plist/Plist.h"

namespace plat::ipc {
namespace {

// Lays out a header with no checks, so tests can form ones that encodeFrame() refuses. The fields
// are copied in the host's byte order, which equals the wire order on a little-endian host.
std::vector<uint8_t> header(uint32_t magic, uint32_t body, uint16_t kind, uint16_t flags, uint32_t nameLength,
                            uint64_t serial) {
  std::vector<uint8_t> h(kFrameHeaderSize);
  std::memcpy(h.data(), &magic, 4);
  std::memcpy(h.data() + 4, &body, 4);
  std::memcpy(h.data() + 8, &kind, 2);
  std::memcpy(h.data() + 10, &flags, 2);
  std::memcpy(h.data() + 12, &nameLength, 4);
  std::memcpy(h.data() + 16, &serial, 8);
  return h;
}

TEST(FrameDecoderTest, RoundTripsFramesFedByteByByte) {
  Frame a;
  a.kind = FrameKind::kMessageWantsReply;
  // Eight different bytes, so a swapped order or a lost half would show.
  a.serial = 0x0102030405060708ull;
  a.name = "kGXConnectionMessageRegistration";
  a.hasInfo = true;
  a.info = {1, 2, 3};
  Frame b;
  b.kind = FrameKind::kErrorReply;
  b.serial = 7;
  // With no name and no info this frame is a bare 24-byte header, complete as soon as the header
  // is.
  b.name = "";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(encodeFrame(a, bytes).ok());
  // encodeFrame() appends, so b starts right behind a in the same vector.
  ASSERT_TRUE(encodeFrame(b, bytes).ok());
  // The fixed layout: magic "GXNM", body length, kind, flags, name length, serial.
  EXPECT_EQ(0, std::memcmp(bytes.data(), "GXNM", 4));
  // The 32-byte name and 3 info bytes make 35, which fits the lowest length byte.
  EXPECT_EQ(bytes[4], a.name.size() + 3);
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[12], a.name.size());
  EXPECT_EQ(bytes[16], 0x08);

  FrameDecoder decoder;
  std::vector<Frame> got;
  std::string error;
  // One byte per feed puts a read boundary at every position of both frames, so next() has to
  // answer kNeedMore until each frame's last byte.
  for (uint8_t byte : bytes) {
    decoder.feed(&byte, 1);
    Frame f;
    while (decoder.next(f, error) == FrameDecoder::Status::kFrame) got.push_back(f);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, a.kind);
  EXPECT_EQ(got[0].serial, a.serial);
  EXPECT_EQ(got[0].name, a.name);
  EXPECT_TRUE(got[0].hasInfo);
  EXPECT_EQ(got[0].info, a.info);
  EXPECT_EQ(got[1].kind, FrameKind::kErrorReply);
  EXPECT_FALSE(got[1].hasInfo);
  // offset_ has reached the end of the buffer; the consumed bytes themselves go at the next
  // append.
  EXPECT_EQ(decoder.buffered(), 0u);
}

// The cases are 24 header bytes alone. Those that announce a body show that next() judges the
// header without waiting for it.
TEST(FrameDecoderTest, RefusesBadHeadersBeforeTheirBodyArrives) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The fields are magic, body length, kind, flags, name length and serial. Each header passes the
  // checks that come before the one it is meant to fail: "name beyond body" has a valid kind and
  // flags, but a name length of 3 in a body of 2.
  const Case cases[] = {
      {"bad magic", header(0x12345678, 0, 1, 0, 0, 1)},
      {"over the cap", header(kFrameMagic, kMaxFrameBody + 1, 1, 1, 0, 1)},
      {"huge length", header(kFrameMagic, 0xFFFFFFFFu, 1, 1, 0, 1)},
      {"kind 0", header(kFrameMagic, 0, 0, 0, 0, 1)},
      {"kind 5", header(kFrameMagic, 0, 5, 0, 0, 1)},
      {"shared memory", header(kFrameMagic, 0, 1, 3, 0, 1)},
      {"shared memory on a message", header(kFrameMagic, 0, 1, 2, 0, 1)},
      {"shared memory on a request", header(kFrameMagic, 0, 2, 2, 0, 1)},
      {"shared memory on an error reply", header(kFrameMagic, 0, 4, 2, 0, 1)},
      {"shared memory reply with info", header(kFrameMagic, 4, 3, 3, 2, 1)},
      {"unknown flag", header(kFrameMagic, 0, 1, 4, 0, 1)},
      {"name beyond body", header(kFrameMagic, 2, 1, 1, 3, 1)},
      {"bytes without info flag", header(kFrameMagic, 4, 1, 0, 2, 1)},
      {"error reply with info", header(kFrameMagic, 1 << 20, 4, 1, 2, 1)},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder;
    decoder.feed(c.bytes.data(), c.bytes.size());
    Frame f;
    std::string error;
    EXPECT_EQ(decoder.next(f, error), FrameDecoder::Status::kError) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // fail() has dropped the 24 bytes, so a refused stream holds nothing.
    EXPECT_EQ(decoder.buffered(), 0u) << c.what;
    // The fault is final.
    decoder.feed(c.bytes.data(), c.bytes.size());
    // The second feed() was ignored; next() repeats the stored reason without parsing.
    EXPECT_EQ(decoder.next(f, error), FrameDecoder::Status::kError) << c.what;
  }
}

// Both frames go in with one feed(), so the good one has to come out before the bad one behind it
// is judged.
TEST(FrameDecoderTest, AReplyMayCarryTheSharedMemoryFlagWithItsNameAlone) {
  const std::string name = "kGXConnectionMessageSensorRecorderAccelGetDataByID";
  auto bytes = header(kFrameMagic, static_cast<uint32_t>(name.size()), 3, kFrameFlagSharedMemory,
                      static_cast<uint32_t>(name.size()), 7);
  bytes.insert(bytes.end(), name.begin(), name.end());
  // A name with bytes after it would be info the flag says is not there.
  auto longer = header(kFrameMagic, static_cast<uint32_t>(name.size() + 2), 3, kFrameFlagSharedMemory,
                       static_cast<uint32_t>(name.size()), 8);
  longer.insert(longer.end(), name.begin(), name.end());
  longer.insert(longer.end(), {0, 0});
  bytes.insert(bytes.end(), longer.begin(), longer.end());
  FrameDecoder decoder;
  decoder.feed(bytes.data(), bytes.size());
  Frame f;
  std::string error;
  ASSERT_EQ(decoder.next(f, error), FrameDecoder::Status::kFrame) << error;
  EXPECT_EQ(f.kind, FrameKind::kReply);
  EXPECT_EQ(f.serial, 7u);
  EXPECT_EQ(f.name, name);
  EXPECT_TRUE(f.sharedMemory);
  EXPECT_FALSE(f.hasInfo);
  // The decoder sets only the flag; it clears the region, since no descriptor passes through it.
  EXPECT_EQ(f.region, nullptr);
  // The body is two bytes longer than the name while the info flag is clear, so the second frame
  // fails on its header.
  EXPECT_EQ(decoder.next(f, error), FrameDecoder::Status::kError);
}

// A NUL inside the name and bytes that are not UTF-8 are refused on both sides, by next() and by
// encodeFrame().
TEST(FrameDecoderTest, RefusesNamesThatAreNotText) {
  // The explicit length keeps all three bytes; without it the string would end before the NUL.
  for (std::string name : {std::string("a\0b", 3), std::string("\xff\xfe")}) {
    auto bytes = header(kFrameMagic, static_cast<uint32_t>(name.size()), 1, 0, static_cast<uint32_t>(name.size()), 1);
    bytes.insert(bytes.end(), name.begin(), name.end());
    FrameDecoder decoder;
    decoder.feed(bytes.data(), bytes.size());
    Frame f;
    std::string error;
    EXPECT_EQ(decoder.next(f, error), FrameDecoder::Status::kError);
    Frame out;
    out.name = name;
    std::vector<uint8_t> encoded;
    EXPECT_FALSE(encodeFrame(out, encoded).ok());
  }
}

// Received in place: the room asked for follows the frame in progress, and
// only the bytes committed count.
TEST(FrameDecoderTest, ReceivingInPlaceSizesTheRoomToTheFrame) {
  Frame f;
  f.kind = FrameKind::kMessage;
  f.name = "kGXConnectionMessageLocation";
  f.hasInfo = true;
  f.info.assign(1000, 7);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(encodeFrame(f, bytes).ok());
  FrameDecoder decoder;
  // With nothing buffered the body length is unknown, so only the header is asked for.
  EXPECT_EQ(decoder.missing(), kFrameHeaderSize);
  // These 30 bytes are the whole header and 6 bytes of the name, enough for missing() to read the
  // body length.
  const size_t first = 30;
  // More room than will be filled: commit() has to cut off the other 4066 bytes, or next() would
  // take them for received ones.
  std::memcpy(decoder.prepare(4096), bytes.data(), first);
  decoder.commit(first);
  EXPECT_EQ(decoder.buffered(), first);
  // The frame has 24 + 28 + 1000 = 1052 bytes, so 1022 are missing.
  EXPECT_EQ(decoder.missing(), bytes.size() - first);
  Frame out;
  std::string error;
  // kNeedMore keeps the 30 bytes, and the second receive is appended to them.
  EXPECT_EQ(decoder.next(out, error), FrameDecoder::Status::kNeedMore);
  const size_t rest = bytes.size() - first;
  std::memcpy(decoder.prepare(decoder.missing()), bytes.data() + first, rest);
  decoder.commit(rest);
  ASSERT_EQ(decoder.next(out, error), FrameDecoder::Status::kFrame);
  EXPECT_EQ(out.name, f.name);
  EXPECT_EQ(out.info, f.info);
  EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameDecoderTest, EncoderRefusesBodiesOverTheCap) {
  Frame f;
  f.name = "big";
  f.hasInfo = true;
  // With the 3-byte name the body is one byte over the cap. The pop_back() below brings it to the
  // cap exactly, which is still allowed.
  f.info.assign(kMaxFrameBody - 2, 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(encodeFrame(f, out).code(), StatusCode::kInvalidArgument);
  // The checks run before `out` is resized, so a refusal adds nothing to it.
  EXPECT_TRUE(out.empty());
  f.info.pop_back();
  EXPECT_TRUE(encodeFrame(f, out).ok());
  EXPECT_EQ(out.size(), kFrameHeaderSize + kMaxFrameBody);
}

// An archived object of class "GXArchivedPoint".
ValueRef archivedPoint() {
  auto point = Value::dictionary();
  point->setEntry(kArchiveClassKey, Value::string("GXArchivedPoint"));
  point->setEntry("x", Value::float64(1.5));
  return point;
}

TEST(KeyedArchiveTest, AdmitsOnlyAllowedClassesWithinBounds) {
  auto point = archivedPoint();
  auto root = Value::dictionary();
  root->setEntry("point", point);
  root->setEntry("n", Value::int32(3));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(archive(*root, bytes).ok());

  // With an empty allow-list no class passes, and the message has to name the class that was
  // refused.
  auto refused = unarchive(bytes.data(), bytes.size(), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.status().message().find("GXArchivedPoint"), std::string::npos);
  auto back = unarchive(bytes.data(), bytes.size(), {"GXArchivedPoint"});
  ASSERT_TRUE(back.ok()) << back.status().toString();
  EXPECT_TRUE((*back)->equals(*root));

  // A class entry that is not a string is refused even with an allow-list.
  point->setEntry(kArchiveClassKey, Value::int32(1));
  // archive() writes such an entry without complaint; the refusal is the reader's.
  ASSERT_TRUE(archive(*root, bytes).ok());
  EXPECT_FALSE(unarchive(bytes.data(), bytes.size(), {"GXArchivedPoint"}).ok());

  // Depth beyond the bound.
  auto deep = Value::dictionary();
  auto at = deep;
  // This puts kMaxArchiveDepth + 1 dictionaries below the root. Writing them succeeds, so the
  // bound is tested on the reading side.
  for (size_t i = 0; i < kMaxArchiveDepth + 1; ++i) {
    auto child = Value::dictionary();
    at->setEntry("c", child);
    at = child;
  }
  ASSERT_TRUE(archive(*deep, bytes).ok());
  EXPECT_FALSE(unarchive(bytes.data(), bytes.size(), {}).ok());

  // Roots other than a dictionary, XML, garbage and nothing.
  auto list = Value::array();
  EXPECT_FALSE(archive(*list, bytes).ok());
  const std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1</integer></dict></plist>";
  EXPECT_FALSE(unarchive(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), {}).ok());
  // Begins with the binary property list signature, so looking at the first bytes alone would not
  // refuse it.
  const uint8_t junk[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  EXPECT_FALSE(unarchive(junk, sizeof junk, {}).ok());
  EXPECT_FALSE(unarchive(junk, 0, {}).ok());
}

// Read into the caller's empty dictionary, an archive gives what it gives
// read fresh, and on any fault the same refusal with the dictionary left
// empty.
TEST(KeyedArchiveTest, ReadingIntoTheCallersDictionaryMatchesAFreshRead) {
  auto point = archivedPoint();
  auto root = Value::dictionary();
  root->setEntry("point", point);
  // Binary property lists store text outside ASCII as UTF-16, so this key and value take another
  // form than "point".
  root->setEntry("\u00e9t\u00e9", Value::string("\u00e9t\u00e9"));
  root->setEntry("list", Value::array({Value::int32(1), Value::boolean(true)}));
  std::vector<uint8_t> good, list, deep, uid;
  ASSERT_TRUE(archive(*root, good).ok());
  // A dictionary holding only a reference is written as a UID root, which
  // reads back as that dictionary.
  auto reference = Value::dictionary();
  reference->setEntry("CF$UID", Value::int64(5));
  ASSERT_TRUE(archive(*reference, uid).ok());
  // archive() refuses a root that is not a dictionary, so these bytes come from plist::encode()
  // directly.
  ASSERT_TRUE(plist::encode(*Value::array({Value::int32(1)}), plist::Format::Binary, list));
  auto nested = Value::dictionary();
  // Built from the inside out: each round wraps the tree so far in a new parent, so `nested` ends
  // as the outermost dictionary.
  for (size_t i = 0; i < kMaxArchiveDepth + 1; ++i) {
    auto parent = Value::dictionary();
    parent->setEntry("c", nested);
    nested = parent;
  }
  ASSERT_TRUE(archive(*nested, deep).ok());
  // A binary property list is read from the trailer at its end, so one lost byte spoils it
  // although the entries are whole.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> badKey = good;
  // A key byte that is not UTF-8: a content fault found after some entries.
  const auto at = std::search(badKey.begin(), badKey.end(), std::begin("point"), std::end("point") - 1);
  // Without a match `at` would be the end iterator, which must not be written through.
  ASSERT_NE(at, badKey.end());
  *at = 0xFF;

  // `bytes` refers to the vectors above instead of copying them, so they have to outlive the
  // table.
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    AllowedClasses allowed;
    ValueRef expected;  // none: refused
  } cases[] = {
      {"allowed", good, {"GXArchivedPoint"}, root},
      {"a UID root", uid, {}, reference},
      {"class refused after the root's entries were read", good, {}, nullptr},
      {"root not a dictionary", list, {}, nullptr},
      {"nested too deeply", deep, {}, nullptr},
      {"truncated", truncated, {"GXArchivedPoint"}, nullptr},
      {"key not UTF-8", badKey, {"GXArchivedPoint"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = unarchive(c.bytes.data(), c.bytes.size(), c.allowed);
    // A new dictionary for each case, so entries from one cannot hide what another leaves behind.
    auto into = Value::dictionary();
    auto filled = unarchive(c.bytes.data(), c.bytes.size(), c.allowed, into);
    // These have to stop the test on a mismatch, because the branches below read a value or a
    // status that only the expected outcome provides.
    ASSERT_EQ(filled.ok(), c.expected != nullptr);
    ASSERT_EQ(fresh.ok(), c.expected != nullptr);
    if (c.expected) {
      // The result has to be the dictionary passed in, not an equal one; the contents are compared
      // next.
      EXPECT_EQ(*filled, into);
      EXPECT_TRUE(into->equals(*c.expected));
      EXPECT_TRUE(into->equals(**fresh));
    } else {
      EXPECT_EQ(filled.status().message(), fresh.status().message());
      // The case with a refused class matters most here: entries read before the fault must not
      // stay behind.
      EXPECT_EQ(into->size(), 0u);
    }
  }
}

}  // namespace
}  // namespace plat::ipc
