// The QLS messages against hand-made bytes: encodings byte for byte, the
// decoding rules, and protoc reading what we write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "geofixd/External/QLS/QLSLocationRequest.h"
#include "geofixd/External/QLS/QLSNearbyRequest.h"
#include "platform/testing/ShellQuote.h"

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof(b), out.empty() ? "%02X" : " %02X", c);
    out += b;
  }
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

template <typename M>
bool decode(M& m, const std::string& data) {
  plat::PBDataReader r(data);
  return m.readFrom(r);
}

TEST(QLSMessageTest, EmptyMessagesEncodeTheirRequiredFieldsOnly) {
  EXPECT_EQ(hex(QLSLocation().data()), "08 00 10 00 18 00");
  EXPECT_EQ(hex(QLSCellTower().data()), "08 00 10 00 18 00 20 00");
  EXPECT_EQ(hex(QLSScdmaCellTower().data()), "08 00 10 00 18 00 20 00");
  EXPECT_EQ(QLSCdmaCellTower().data(), "");
  EXPECT_EQ(QLSLteCellTower().data(), "");
  EXPECT_EQ(QLSCdmaEvdoTower().data(), "");
  EXPECT_EQ(QLSLocationRequest().data(), "");
  EXPECT_EQ(QLSLocationResponse().data(), "");
  EXPECT_EQ(hex(QLSNearbyRequest().data()), "08 00 10 00");
  EXPECT_EQ(QLSLocationRequest().requestTypeCode(), 1u);
  EXPECT_EQ(QLSNearbyRequest().requestTypeCode(), 3u);
}

TEST(QLSMessageTest, RequestWithOneCellAndZeroCounts) {
  QLSLocationRequest req;
  auto cell = std::make_shared<QLSCellTower>();
  cell->setMcc(310);
  cell->setMnc(26);
  cell->setCellID(77);
  cell->setLacID(12);
  req.addCellTower(cell);
  req.setNumberOfSurroundingCells(0);
  req.setNumberOfSurroundingWifis(0);
  EXPECT_EQ(hex(req.data()), "0A 09 08 B6 02 10 1A 18 4D 20 0C 18 00 20 00");
}

TEST(QLSMessageTest, NearbyRequestBytes) {
  QLSNearbyRequest req;
  req.setNeedCellsTowers(true);
  req.setNumberOfSurroundingWifis(-1);
  req.setTechnology(1);
  EXPECT_EQ(hex(req.data()), "08 00 10 00 18 01 20 FF FF FF FF FF FF FF FF FF 01 A8 01 01");

  QLSNearbyRequest west;
  west.setLongitude(-12345678900);
  const std::string data = west.data();
  EXPECT_EQ(data.size(), 2u + 1u + 10u);
  QLSNearbyRequest back;
  ASSERT_TRUE(decode(back, data));
  EXPECT_EQ(back.longitude(), -12345678900);
  EXPECT_TRUE(back.isEqual(&west));
}

TEST(QLSMessageTest, NegativeAccuracyTakesTenBytesAndReadsBack) {
  QLSLocation loc;
  loc.setAccuracy(-1);
  EXPECT_EQ(hex(loc.data()), "08 00 10 00 18 FF FF FF FF FF FF FF FF FF 01");
  QLSLocation back;
  ASSERT_TRUE(decode(back, loc.data()));
  EXPECT_EQ(back.accuracy(), -1);
}

TEST(QLSMessageTest, PresenceFlagGovernsEveryForm) {
  QLSLocation a;
  a.setAltitude(12);
  a.setHasAltitude(false);
  EXPECT_EQ(a.altitude(), 12);
  EXPECT_EQ(hex(a.data()), "08 00 10 00 18 00");
  EXPECT_EQ(a.dictionaryRepresentation()->entry("altitude"), nullptr);
  QLSLocation plain;
  EXPECT_TRUE(a.isEqual(&plain));
  EXPECT_EQ(a.hash(), plain.hash());
  QLSLocation copy;
  copy.setAltitude(5);
  a.copyTo(copy);
  EXPECT_EQ(copy.altitude(), 5);  // absent in the source: left alone

  QLSLocation zero;
  zero.setAltitude(0);
  EXPECT_EQ(hex(zero.data()), "08 00 10 00 18 00 28 00");
  QLSLocation back;
  ASSERT_TRUE(decode(back, zero.data()));
  EXPECT_TRUE(back.hasAltitude());
  EXPECT_FALSE(back.isEqual(&plain));
}

TEST(QLSMessageTest, DecodingRules) {
  struct Case {
    const char* what;
    std::string data;
    bool ok;
    int64_t latitude;
    int32_t accuracy;
    bool hasConfidence;
    int32_t confidence;
  };
  const Case cases[] = {
      // Field 8 (varint) and field 9 (fixed32) are unknown: skipped.
      {"unknown fields skipped", bytes({0x08, 0x05, 0x40, 0x07, 0x4D, 1, 2, 3, 4, 0x18, 0x09}), true, 5, 9, false, 0},
      {"wire type 4 ends", bytes({0x08, 0x05, 0x1C, 0x18, 0x09}), true, 5, 0, false, 0},
      {"optional cut short", bytes({0x08, 0x05, 0x38}), false, 5, 0, true, 0},
      {"optional cut inside varint", bytes({0x38, 0x80}), false, 0, 0, true, 0},
      // Field 1 with wire type 2: still a varint, the length byte is the value.
      {"declared type wins", bytes({0x0A, 0x03, 0x18, 0x07}), true, 3, 7, false, 0},
      {"ten-byte varint reads as 0",
       bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x18, 0x02}), true, 0, 2, false, 0},
      {"int32 keeps the low 32 bits", bytes({0x18, 0x81, 0x80, 0x80, 0x80, 0x10, 0x38, 0x02}), true, 0, 1, true, 2},
      {"field number is bits 3 to 18", bytes({0xB8, 0x80, 0x80, 0x01, 0x04}), true, 0, 0, true, 4},
      {"unskippable wire type 7 fails", bytes({0x08, 0x01, 0x4F, 0x18, 0x01}), false, 1, 0, false, 0},
      {"group is skipped", bytes({0x43, 0x08, 0x01, 0x44, 0x18, 0x03}), true, 0, 3, false, 0},
  };
  for (const Case& c : cases) {
    QLSLocation loc;
    EXPECT_EQ(decode(loc, c.data), c.ok) << c.what;
    EXPECT_EQ(loc.latitude(), c.latitude) << c.what;
    EXPECT_EQ(loc.accuracy(), c.accuracy) << c.what;
    EXPECT_EQ(loc.hasConfidence(), c.hasConfidence) << c.what;
    EXPECT_EQ(loc.confidence(), c.confidence) << c.what;
  }
}

TEST(QLSMessageTest, BoolIsOneByteAndUnknownCdmaFieldIsSkipped) {
  QLSNearbyRequest req;
  ASSERT_TRUE(decode(req, bytes({0x18, 0x02})));
  EXPECT_TRUE(req.needCellsTowers());
  QLSNearbyRequest off;
  ASSERT_TRUE(decode(off, bytes({0x18, 0x00, 0x20, 0x05})));
  EXPECT_TRUE(off.hasNeedCellsTowers());
  EXPECT_FALSE(off.needCellsTowers());
  EXPECT_EQ(off.numberOfSurroundingWifis(), 5);

  QLSCdmaCellTower cdma;
  ASSERT_TRUE(decode(cdma, bytes({0x08, 0x01, 0x10, 0x63, 0x18, 0x04})));  // field 2 is not one of ours
  EXPECT_EQ(cdma.mcc(), 1);
  EXPECT_EQ(cdma.sid(), 4);
  EXPECT_EQ(cdma.dictionaryRepresentation()->size(), 2u);
}

TEST(QLSMessageTest, NestedLengthPastTheEndFails) {
  QLSWirelessAP ap;
  // macID "ab", then a location claiming 9 bytes with 2 left.
  EXPECT_FALSE(decode(ap, bytes({0x0A, 0x02, 'a', 'b', 0x12, 0x09, 0x08, 0x01})));
  ASSERT_TRUE(ap.macID());
  EXPECT_EQ(*ap.macID(), "ab");
  ASSERT_TRUE(ap.hasLocation());  // made before its bytes are read, left empty
  EXPECT_TRUE(ap.location()->isEqual(std::make_shared<QLSLocation>().get()));

  QLSWirelessAP inner;
  // The location opens but its own content is cut: the element stays, partly filled.
  EXPECT_FALSE(decode(inner, bytes({0x0A, 0x01, 'x', 0x12, 0x02, 0x08, 0x80})));
  ASSERT_TRUE(inner.hasLocation());
  EXPECT_EQ(inner.location()->latitude(), 0);

  QLSLocationResponse resp;
  EXPECT_FALSE(decode(resp, bytes({0x12, 0x05, 0x0A, 0x01})));
  EXPECT_EQ(resp.wirelessAPsCount(), 1u);  // the partly read element stays
}

TEST(QLSMessageTest, ResponseListsByTheirOwnNumbers) {
  QLSLteCellTower lte;
  lte.setCellID(99);  // reads as an EV-DO channel and pnoffset too
  lte.setTacID(4);
  const std::string cell = lte.data();
  const std::string under22 = std::string(1, '\xB2') + '\x01' + static_cast<char>(cell.size()) + cell;
  const std::string under23 = std::string(1, '\xBA') + '\x01' + static_cast<char>(cell.size()) + cell;

  QLSLocationResponse location;
  ASSERT_TRUE(decode(location, under22));
  ASSERT_EQ(location.lteCellTowersCount(), 1u);
  EXPECT_TRUE(location.lteCellTowerAtIndex(0)->isEqual(&lte));

  QLSNearbyResponse nearby;
  ASSERT_TRUE(decode(nearby, under23));
  EXPECT_EQ(nearby.lteCellTowersCount(), 1u);
  QLSNearbyResponse evdoOnly;
  ASSERT_TRUE(decode(evdoOnly, under22));
  EXPECT_EQ(evdoOnly.lteCellTowersCount(), 0u);
  EXPECT_EQ(evdoOnly.cdmaEvdoTowersCount(), 1u);

  QLSLocationRequest request;
  ASSERT_TRUE(decode(request, under22));
  EXPECT_EQ(request.lteCellTowersCount(), 0u);
  EXPECT_EQ(request.cdmaEvdoTowersCount(), 1u);
}

TEST(QLSMessageTest, ResponseDictionaryHoldsOnlyFilledLists) {
  QLSLocationResponse resp;
  for (const char* mac : {"0:1:2:3:4:5", "a:b:c:d:e:f"}) {
    auto ap = std::make_shared<QLSWirelessAP>();
    ap->setMacID(std::string(mac));
    resp.addWirelessAP(ap);
  }
  resp.addCdmaCellTower(std::make_shared<QLSCdmaCellTower>());
  resp.setCellTowers(std::make_shared<std::vector<std::shared_ptr<QLSCellTower>>>());  // empty list
  EXPECT_EQ(resp.wirelessAPsCount(), 2u);
  EXPECT_EQ(resp.cdmaCellTowersCount(), 1u);
  EXPECT_EQ(resp.cellTowersCount(), 0u);
  auto dict = resp.dictionaryRepresentation();
  EXPECT_EQ(dict->size(), 2u);
  EXPECT_NE(dict->entry("wirelessAPs"), nullptr);
  EXPECT_NE(dict->entry("cdmaCellTowers"), nullptr);

  // Twice the same bytes: every list twice.
  QLSLocationResponse twice;
  ASSERT_TRUE(decode(twice, resp.data()));
  ASSERT_TRUE(decode(twice, resp.data()));
  EXPECT_EQ(twice.wirelessAPsCount(), 4u);
  EXPECT_EQ(twice.cdmaCellTowersCount(), 2u);

  // Same fields, other class: not equal.
  QLSCellTower gsm;
  QLSScdmaCellTower scdma;
  EXPECT_FALSE(gsm.isEqual(&scdma));
  EXPECT_FALSE(scdma.isEqual(&gsm));
  EXPECT_TRUE(scdma.isEqual(std::make_shared<QLSScdmaCellTower>().get()));

  // A never-made list and an emptied one differ.
  QLSLocationResponse none;
  QLSLocationResponse emptied;
  emptied.addCellTower(std::make_shared<QLSCellTower>());
  emptied.clearCellTowers();
  EXPECT_FALSE(none.isEqual(&emptied));
  EXPECT_FALSE(none.isEqual(&twice));
  EXPECT_FALSE(none.isEqual(std::make_shared<QLSNearbyResponse>().get()));
}

TEST(QLSMessageTest, CopySharesElements) {
  QLSLocationRequest src;
  auto ap = std::make_shared<QLSWirelessAP>();
  ap->setMacID(std::string("1:2:3:4:5:6"));
  src.addWirelessAP(ap);
  src.setNumberOfSurroundingWifis(1);
  QLSLocationRequest dst;
  dst.addWirelessAP(std::make_shared<QLSWirelessAP>());
  dst.addWirelessAP(std::make_shared<QLSWirelessAP>());
  src.copyTo(dst);
  ASSERT_EQ(dst.wirelessAPsCount(), 1u);
  EXPECT_EQ(dst.wirelessAPAtIndex(0).get(), ap.get());
  EXPECT_TRUE(dst.isEqual(&src));
  EXPECT_EQ(dst.hash(), src.hash());
}

TEST(QLSMessageDeathTest, AccessPointWithoutMacIsNeverWritten) {
  QLSLocationRequest req;
  req.addWirelessAP(std::make_shared<QLSWirelessAP>());
  EXPECT_DEATH(req.data(), "macID");
}

// protoc, given the project's .proto, reads what the daemon writes.
TEST(QLSMessageTest, ProtocDecodesARequest) {
  const char* source = std::getenv("GX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  QLSLocationRequest req;
  auto cell = std::make_shared<QLSCellTower>();
  cell->setMcc(310);
  cell->setMnc(26);
  cell->setCellID(77);
  cell->setLacID(12);
  req.addCellTower(cell);
  auto ap = std::make_shared<QLSWirelessAP>();
  ap->setMacID(std::string("a0:b1:c2:d3:e4:f5"));
  req.addWirelessAP(ap);
  auto lte = std::make_shared<QLSLteCellTower>();
  lte->setTacID(-3);
  req.addLteCellTower(lte);
  req.setNumberOfSurroundingWifis(1);

  const auto dir = std::filesystem::temp_directory_path() / ("qls_protoc_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "request.bin";
  const auto out = dir / "request.txt";
  std::ofstream(in, std::ios::binary) << req.data();
  const std::string cmd = "protoc --proto_path=" + plat::testing::shellQuoted(source) +
                          " --decode=qls_wire.QLSLocationRequest " +
                          plat::testing::shellQuoted(std::string(source) + "/geofixd/External/QLS/qls.proto") + " < " +
                          plat::testing::shellQuoted(in.string()) + " > " + plat::testing::shellQuoted(out.string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream text(out);
  const std::string decoded((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_NE(decoded.find("mcc: 310"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("macID: \"a0:b1:c2:d3:e4:f5\""), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("lteCellTowers {\n  tacID: -3"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("numberOfSurroundingWifis: 1"), std::string::npos) << decoded;
}

}  // namespace
