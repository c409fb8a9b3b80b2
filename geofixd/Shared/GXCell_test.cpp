/*
 * Pins down the behaviour of GXCell from the outside: construction from records and from
 * cell-monitor dictionaries, text and key forms, equality, ordering, and the way back to a
 * dictionary. The small builders below fill just the identity fields, so the other fields show
 * their defaults in the expected texts. Most tests build a cell, query it and, where a log line is
 * part of the contract, read it from a GXLogCapture declared before the calls that write it.
 * Dictionary tests write entries with the server's own names and read the result through the
 * accessor of the matching technology, since another accessor would end the process.
 */
#include "geofixd/Shared/GXCell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Shared/testing/GXErrorNoticeCapture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/ScopedPlatformRoot.h"

using namespace GXTelephonyService_Type;
using ::testing::HasSubstr;

namespace {

// Channel and signal fields stay at their default of -1, which is why the UMTS text further down
// prints PSC, RSCP and ECN0 as -1.
Cell gsm(int32_t mcc, int32_t mnc, int32_t lac, int32_t ci) {
  Cell c;
  c.MCC = mcc;
  c.MNC = mnc;
  c.LAC = lac;
  c.CI = ci;
  return c;
}

// With rat left at kRatNone the technology passed to the GXCell constructor decides; a caller sets
// it to test a record that names its own technology. No MCC is set either: a CDMA cell takes its
// country from derivedMcc, so these cells report -1 until that is filled.
CdmaCell cdma(int32_t sid, int32_t nid, int32_t bsid, int32_t rat = kRatNone) {
  CdmaCell c;
  c.SID = sid;
  c.NID = nid;
  c.BSID = bsid;
  c.rat = rat;
  return c;
}

LteCell lte(int32_t mcc, int32_t mnc, int32_t tac, int32_t ci) {
  LteCell c;
  c.MCC = mcc;
  c.MNC = mnc;
  c.TAC = tac;
  c.CI = ci;
  return c;
}

}  // namespace

TEST(GXCell, DefaultCellIsInvalidAndNeverLess) {
  GXLogCapture log;
  GXCell none;
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.getMCC(), -1);
  EXPECT_EQ(none.getSecKey(), 0u);
  EXPECT_EQ(none.toKeyString(), "bad-key");
  EXPECT_FALSE(none.hasUnknownCellId());
  EXPECT_EQ(none.toString(), "Cell, RAT, 10, ---, valid , 0, cellType , Unknown, Unknow / Invalid Cell");
  const GXCell other(gsm(310, 410, 1, 2), kRatGSM);
  // An invalid cell is not equal even to itself, so == cannot be used to look for one; isValid()
  // is the way to ask. It is also not less than itself, which keeps operator< irreflexive and lets
  // such a cell serve as a map key.
  for (const GXCell& c : {none, other}) {
    EXPECT_FALSE(none == c);
    EXPECT_FALSE(none < c);
  }
  // The log line comes from a query that found no record to answer from; the number 10 is the
  // technology of the default cell.
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: which cell is that, Cell, RAT, 10"));
}

// The texts are compared whole, spacing included, so a change to a label, to the field order or to
// a default value shows up here.
TEST(GXCell, TextFormsOfEachRecord) {
  Cell g = gsm(310, 410, 7, 99);
  g.UARFCN = 3;
  EXPECT_EQ(GXCell(g, kRatUMTS).toString(),
            "Cell, RAT, 7, UMTS, valid , 1, cellType , Unknown, [ MCC=310 AND MNC=410 AND LAC=7 AND CI=99 AND "
            "UARFCN=3 AND PSC=-1 AND RSCP=-1 AND ECN0=-1 ]");
  ScdmaCell s;
  s.MCC = 460;
  EXPECT_EQ(GXCell(s, kRatSCDMA).toString(),
            "Cell, RAT, 9, SCDMA, valid , 1, cellType , Unknown, [ MCC=460 AND MNC=-1 AND LAC=-1 AND CI=-1 AND "
            "UARFCN=-1 AND PSC=-1 AND RSCP=-1 AND ECN0=-1 ]");
  CdmaCell c = cdma(1, 2, 3);
  // Two candidate countries are given and the text prints the first, 310, as the MCC. RSCP and
  // ECN0 of an untouched CDMA record print as 0, unlike the -1 of the other records.
  c.derivedMcc = {310, 311};
  c.sectorId = "ab";
  EXPECT_EQ(GXCell(c, kRatCDMA1x).toString(),
            "Cell, RAT, 3, CDMA1x, valid , 1, cellType , Unknown, [ MCC=310 AND SID=1 AND NID=2 AND BSID=3 AND "
            "ZONEID=-1 AND PNOFFSET=-1 AND RSCP=0 AND ECN0=0 AND BANDCLASS=-1 AND CHANNEL=-1 AND SectorID='ab' ]");
  LteCell l = lte(262, 1, 5, 6);
  // LTE prints its own measurements under the shared labels: RSRP -90 appears as RSCP and RSRQ -7
  // as ECN0.
  l.RSRP = -90;
  l.RSRQ = -7;
  EXPECT_EQ(GXCell(l, kRatLTE).toString(),
            "Cell, RAT, 6, LTE, valid , 1, cellType , Unknown, [ MCC=262 AND MNC=1 AND TAC=5 AND CI=6 AND "
            "UARFCN=-1 AND PID=-1 AND RSCP=-90 AND ECN0=-7 AND BANDINFO=-1 ]");
  // Both arguments lie one past the last known value: technology 10 and cell type 4 still have
  // names of their own, 11 and 5 do not.
  EXPECT_STREQ(ratToString(11), "Invalid");
  EXPECT_STREQ(cellTypeToString(5), "Invalid");
}

TEST(GXCell, WrongTechnologyGivesInvalidCell) {
  GXLogCapture log;
  EXPECT_FALSE(GXCell(gsm(1, 1, 1, 1), kRatLTE).isValid());
  // ScdmaCell derives from Cell, but overload resolution picks the constructor for the exact type.
  // The record is therefore refused as SCDMA with a GSM technology and does not slip through as a
  // GSM cell.
  EXPECT_FALSE(GXCell(ScdmaCell{}, kRatGSM).isValid());
  EXPECT_FALSE(GXCell(LteCell{}, kRatUMTS).isValid());
  // The argument kRatCDMA1x would fit; the cell is refused because the technology inside the
  // record, LTE, takes precedence over it.
  EXPECT_FALSE(GXCell(cdma(1, 1, 1, kRatLTE), kRatCDMA1x).isValid());
  const std::string text = log.text();
  for (const char* t : {"bad RAT for GSM: ", "bad RAT for SCDMA: ", "bad RAT for LTE: ", "bad RAT for CDMA: "})
    EXPECT_THAT(text, HasSubstr(t));
}

// A wrong technology is an error report: on internal builds with the error
// notices on, each one is also shown to the user.
TEST(GXCell, WrongTechnologyIsShownAsAnErrorNotice) {
  plat::testing::ScopedPlatformRoot root;
  GXErrorNoticeCapture notices;
  // Elements of a braced list are evaluated from left to right, so the notices appear in the order
  // of the cases and can be matched by index. Copying the finished cells into the vector must not
  // report again, or the count below would be off.
  const std::vector<std::pair<GXCell, std::string>> cases = {
      {GXCell(gsm(310, 410, 1, 2), kRatLTE), "bad RAT for GSM: Cell, RAT, 6, LTE, "},
      {GXCell(ScdmaCell{}, kRatGSM), "bad RAT for SCDMA: Cell, RAT, 0, GSM, "},
      {GXCell(LteCell{}, kRatUMTS), "bad RAT for LTE: Cell, RAT, 7, UMTS, "},
      {GXCell(cdma(1, 1, 1, kRatLTE), kRatCDMA1x), "bad RAT for CDMA: Cell, RAT, 6, LTE, "},
  };
  const std::vector<std::string> shown = notices.texts("Location ERROR");
  // Stops the test on a mismatch, because the loop indexes shown by the position of the case.
  ASSERT_EQ(shown.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(cases[i].first.isValid()) << i;
    // The CDMA case names technology 6, LTE, from the record and not the CDMA1x argument, so the
    // report shows the value that was actually refused.
    EXPECT_THAT(shown[i], ::testing::StartsWith(cases[i].second)) << i;
  }
}

TEST(GXCell, CdmaTechnologyComesFromTheRecordFirst) {
  const GXCell evdo(cdma(1, 2, 3, kRatCDMAEVDO), kRatCDMA1x);
  EXPECT_TRUE(evdo.isValid());
  EXPECT_EQ(evdo.getRat(), kRatCDMAEVDO);
  const GXCell onex(cdma(1, 2, 3, kRatNone), kRatCDMA1x);
  EXPECT_EQ(onex.getRat(), kRatCDMA1x);
  // The technology taken from the argument is also written back into the record, so getRat() and
  // cdmaCell().rat agree.
  EXPECT_EQ(onex.cdmaCell().rat, kRatCDMA1x);
  // A negative technology in the record counts as unset, just like kRatNone, and the argument is
  // used.
  EXPECT_EQ(GXCell(cdma(1, 2, 3, -5), kRatCDMAHybrid).getRat(), kRatCDMAHybrid);
}

TEST(GXCell, SecKeyCases) {
  GXLogCapture log;
  // MCC goes above bit 16 and MNC below it: 310 is 0x136 and 410 is 0x19A, giving 0x0136019A. LAC
  // and cell ID play no part, so cells of one network share the key, and the LTE case below gives
  // the same value.
  EXPECT_EQ(GXCell(gsm(310, 410, 1, 1), kRatGSM).getSecKey(), 0x000000000136019Aull);
  // CDMA puts NID, here 5, in the low half. The missing MCC of -1 becomes 0xFFFF in the high half,
  // whose top bit then fills the upper 32 bits.
  EXPECT_EQ(GXCell(cdma(1, 5, 1), kRatCDMA1x).getSecKey(), 0xFFFFFFFFFFFF0005ull);
  EXPECT_EQ(GXCell(lte(310, 410, 1, 1), kRatLTE).getSecKey(), 0x000000000136019Aull);
  // An MNC of -1 is cut to 0xFFFF before the halves are joined; without the cut its sign bits
  // would overwrite the MCC.
  EXPECT_EQ(GXCell(gsm(310, -1, 1, 1), kRatGSM).getSecKey(), 0x000000000136FFFFull);
  // Only the low 16 bits of each part count; bit 15 of the high part widens.
  EXPECT_EQ(GXCell(gsm(0x18000, 2, 1, 1), kRatGSM).getSecKey(), 0xFFFFFFFF80000002ull);
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: sec_key, 0x000000000136019A"));
}

TEST(GXCell, UmtsEqualsGsmWithSameIdentity) {
  const GXCell a(gsm(310, 410, 7, 99), kRatGSM);
  GXCell b(gsm(310, 410, 7, 99), kRatUMTS);
  // Only b gets channel and signal values. The checks that follow hold because equality and order
  // of the GSM family look at the identity fields, not at the technology or these measurements.
  b.overrideUarfcnPsc(10, 20, -80, -5);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_EQ(a.getSecKey(), b.getSecKey());
  EXPECT_EQ(b.gsmCell().UARFCN, 10);
  EXPECT_EQ(b.gsmCell().ECN0, -5);
}

// The cache keys of every technology are made by clearing the channel and
// signal with -1; CDMA and LTE keep their own fields for them.
TEST(GXCell, OverrideWritesTheChannelFieldsOfEachTechnology) {
  CdmaCell c = cdma(1, 2, 3);
  c.BANDCLASS = 1;
  c.CHANNEL = 283;
  c.PNOFFSET = 100;
  GXCell a(c, kRatCDMA1x);
  // For CDMA the first two arguments, 10 and 20, are not stored; band class, channel and PN offset
  // are set to -1 whatever is passed. These three take part in CDMA equality, so clearing them
  // lets two sightings of one base station compare equal.
  a.overrideUarfcnPsc(10, 20, -80, -5);
  EXPECT_EQ(a.cdmaCell().RSCP, -80);
  EXPECT_EQ(a.cdmaCell().ECN0, -5);
  EXPECT_EQ(a.cdmaCell().BANDCLASS, -1);
  EXPECT_EQ(a.cdmaCell().CHANNEL, -1);
  EXPECT_EQ(a.cdmaCell().PNOFFSET, -1);
  EXPECT_EQ(a.cdmaCell().BSID, 3);

  LteCell l = lte(262, 1, 5, 6);
  l.BANDINFO = 20;
  l.sectorLatitude = 52.5;
  l.sectorLongitude = 13.4;
  GXCell b(l, kRatLTE);
  GXLogCapture log;
  // In an LTE record the second argument lands in PID, the third in RSRP and the fourth in RSRQ.
  // Band and sector position are not arguments and are reset, so they cannot outlive the channel
  // they belonged to.
  b.overrideUarfcnPsc(6300, 77, -95, -11);
  EXPECT_EQ(b.lteCell().UARFCN, 6300);
  EXPECT_EQ(b.lteCell().PID, 77);
  EXPECT_EQ(b.lteCell().RSRP, -95);
  EXPECT_EQ(b.lteCell().RSRQ, -11);
  EXPECT_EQ(b.lteCell().BANDINFO, -1);
  EXPECT_EQ(b.lteCell().sectorLatitude, 0.0);
  EXPECT_EQ(b.lteCell().sectorLongitude, 0.0);
  EXPECT_EQ(b.lteCell().CI, 6);
  // Comparing with toString() taken after the call shows that the log line is written once the new
  // values are in place.
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: override to, " + b.toString()));
}

// A TD-SCDMA cell answers every identity question from its own record.
TEST(GXCell, ScdmaCellsUseTheirOwnRecord) {
  auto scdma = [](int32_t mcc, int32_t mnc, int32_t lac, int32_t ci) {
    ScdmaCell s;
    // Assigns just the Cell part of the record, which holds the identity; what ScdmaCell adds
    // keeps its defaults.
    static_cast<Cell&>(s) = gsm(mcc, mnc, lac, ci);
    return GXCell(s, kRatSCDMA);
  };
  GXLogCapture log;
  GXCell a = scdma(460, 0, 7, 99);
  EXPECT_EQ(a.getMCC(), 460);
  // 460 is 0x1CC and MNC 0 is a real network code, so the low half is zero.
  EXPECT_EQ(a.getSecKey(), 0x0000000001CC0000ull);
  EXPECT_EQ(a.toKeyString(), "460.0.7.99");
  EXPECT_FALSE(a.hasUnknownCellId());
  EXPECT_TRUE(scdma(460, 0, 7, -1).hasUnknownCellId());
  EXPECT_TRUE(a.lacMatches(scdma(460, 0, 7, 100)));
  EXPECT_FALSE(a.lacMatches(scdma(460, 0, 8, 99)));
  EXPECT_FALSE(a.lacMatches(scdma(460, 1, 7, 99)));
  GXCell b = scdma(460, 0, 7, 99);
  b.overrideUarfcnPsc(10, 20, -80, -5);
  EXPECT_EQ(b.scdmaCell().UARFCN, 10);
  EXPECT_EQ(b.scdmaCell().PSC, 20);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != scdma(460, 0, 7, 98));
  EXPECT_TRUE(a != scdma(461, 0, 7, 99));
}

TEST(GXCell, KeyStringsPrintUnsigned) {
  EXPECT_EQ(GXCell(gsm(310, 410, 7, 99), kRatGSM).toKeyString(), "310.410.7.99");
  // Fields are printed as unsigned 32-bit numbers, so an unset -1 reads 4294967295 and no minus
  // sign enters the key.
  EXPECT_EQ(GXCell(gsm(-1, 410, 7, 99), kRatGSM).toKeyString(), "4294967295.410.7.99");
  // The CDMA key is MCC, SID, NID, BSID; the first part is the unset country.
  EXPECT_EQ(GXCell(cdma(4, 5, 6), kRatCDMA1x).toKeyString(), "4294967295.4.5.6");
  EXPECT_EQ(GXCell(lte(262, 1, 5, 6), kRatLTE).toKeyString(), "262.1.5.6");
}

TEST(GXCell, QueriesByTechnology) {
  GXCell c(cdma(1, 2, -1), kRatCDMA1x);
  EXPECT_EQ(c.getMCC(), -1);
  EXPECT_TRUE(c.hasUnknownCellId());
  GXLogCapture log;
  c.setDerivedMCC({310});
  // Passes the cell's own vector back by reference, so the setter must cope with a source that is
  // also its target; clearing the target before copying would lose the 310.
  c.setDerivedMCC(c.cdmaCell().derivedMcc);
  EXPECT_EQ(c.getMCC(), 310);
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: set derivedMcc, derivedMcc, 310, -1"));
  EXPECT_FALSE(GXCell(gsm(1, 2, 3, 4), kRatGSM).hasUnknownCellId());
  EXPECT_TRUE(GXCell(lte(1, 2, 3, -1), kRatLTE).hasUnknownCellId());
  EXPECT_FALSE(GXCell(gsm(1, 2, 3, -1), kRatLTE).hasUnknownCellId());  // invalid
}

// An NID of -1 acts as a wildcard only in the cell passed as argument, which makes the relation
// one-sided: 3 matches -1, but -1 does not match 3. Swapping the two cells in a call therefore
// changes the result.
TEST(GXCell, LacMatches) {
  CdmaCell wild = cdma(7, -1, 1);
  const GXCell a(cdma(7, 3, 9), kRatCDMA1x);
  const GXCell b(wild, kRatCDMA1x);
  EXPECT_TRUE(a.lacMatches(b));
  EXPECT_FALSE(b.lacMatches(a));
  EXPECT_TRUE(GXCell(gsm(1, 2, 3, 4), kRatGSM).lacMatches(GXCell(gsm(1, 2, 3, 5), kRatUMTS)));
  EXPECT_FALSE(GXCell(gsm(1, 2, 3, 4), kRatGSM).lacMatches(GXCell(gsm(1, 2, 4, 4), kRatGSM)));
  EXPECT_FALSE(GXCell(gsm(1, 2, 3, 4), kRatGSM).lacMatches(GXCell()));
  GXLogCapture log;
  EXPECT_FALSE(GXCell(lte(1, 2, 3, 4), kRatLTE).lacMatches(GXCell(lte(1, 2, 3, 4), kRatLTE)));
  EXPECT_THAT(log.text(), HasSubstr("TODO:: this is not implemented yet"));
}

TEST(GXCell, CdmaEqualityAndOrder) {
  CdmaCell base = cdma(1, 2, 3);
  CdmaCell mnc = base;
  mnc.MNC = 9;
  const GXCell a(base, kRatCDMA1x);
  // MNC is left out of both equality and order for CDMA, so the two comparisons agree here.
  EXPECT_TRUE(a == GXCell(mnc, kRatCDMA1x));
  EXPECT_FALSE(a < GXCell(mnc, kRatCDMA1x));
  EXPECT_FALSE(GXCell(mnc, kRatCDMA1x) < a);
  // Band class, channel and PN offset make cells unequal yet leave them unordered. A std::map
  // keyed by GXCell puts such cells in one slot, although == tells them apart.
  for (int field = 0; field < 3; ++field) {
    CdmaCell o = base;
    (field == 0 ? o.BANDCLASS : field == 1 ? o.CHANNEL : o.PNOFFSET) = 5;
    const GXCell b(o, kRatCDMA1x);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
  }
  CdmaCell s1 = base, s2 = base;
  s1.sectorId = "ab";
  s2.sectorId = "abc";
  // The sector ID orders as text, so the prefix "ab" comes before "abc".
  EXPECT_TRUE(GXCell(s1, kRatCDMAEVDO) < GXCell(s2, kRatCDMAEVDO));
  CdmaCell z = base;
  z.ZONEID = 4;
  EXPECT_TRUE(a < GXCell(z, kRatCDMA1x));
}

// Sorting and map keys need a strict weak ordering: check irreflexivity,
// asymmetry, transitivity and transitivity of "neither less" over a mix of
// technologies, including the CDMA cases that differ only in MNC.
TEST(GXCell, OrderingIsStrictWeak) {
  std::vector<GXCell> cells;
  cells.emplace_back();
  // Eight cells per round and the default one make 25, small enough to check all 15625 triples.
  // Equal identities in GSM and UMTS, and CDMA cells differing only in MNC or band class, supply
  // the groups of equivalent cells that the last property needs.
  for (int i = 0; i < 3; ++i) {
    cells.emplace_back(gsm(310 + i % 2, 410, i, 1), kRatGSM);
    cells.emplace_back(gsm(310 + i % 2, 410, i, 1), kRatUMTS);
    cells.emplace_back(lte(262, i, 1, 1), kRatLTE);
    ScdmaCell s;
    s.MCC = 460 + i;
    cells.emplace_back(s, kRatSCDMA);
    for (int mnc = 0; mnc < 2; ++mnc)
      for (int band = 0; band < 2; ++band) {
        CdmaCell c = cdma(1, i, 3);
        c.MNC = mnc;
        c.BANDCLASS = band;
        cells.emplace_back(c, kRatCDMA1x);
      }
  }
  const size_t n = cells.size();
  auto equiv = [&](size_t a, size_t b) { return !(cells[a] < cells[b]) && !(cells[b] < cells[a]); };
  for (size_t a = 0; a < n; ++a) {
    EXPECT_FALSE(cells[a] < cells[a]);
    for (size_t b = 0; b < n; ++b) {
      if (cells[a] < cells[b]) {
        EXPECT_FALSE(cells[b] < cells[a]);
      }
      for (size_t c = 0; c < n; ++c) {
        if (cells[a] < cells[b] && cells[b] < cells[c]) {
          EXPECT_TRUE(cells[a] < cells[c]) << a << " " << b << " " << c;
        }
        // Equivalence has to carry over from a to c, otherwise std::sort has undefined behaviour
        // and a map could lose keys. An order that compared MNC only in some CDMA cases would fail
        // here.
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }
  std::map<GXCell, int> byCell;
  for (const GXCell& c : cells) ++byCell[c];
  EXPECT_EQ(byCell.at(GXCell(gsm(310, 410, 0, 1), kRatGSM)), 2);  // GSM and UMTS share a key
  // A fixed seed keeps the shuffled order the same from run to run with a given standard library.
  std::mt19937 rng(7);
  std::shuffle(cells.begin(), cells.end(), rng);
  std::sort(cells.begin(), cells.end());
  EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
  EXPECT_FALSE(cells.back().isValid());  // the cell without a record sorts last
}

TEST(GXCell, CellMonitorDictionaries) {
  CdmaCell c;
  c.SID = 4;
  c.BSID = 8;
  const plat::ValueRef onex = GXCell(c, kRatCDMA1x).createCellMonitorDictionary();
  EXPECT_EQ(onex->size(), 3u);
  int32_t v = 0;
  // Ends the test if the entry is absent, since the next line dereferences it. Starting v at 0
  // keeps a failed read from passing as 8.
  ASSERT_TRUE(onex->entry(CellMonitor::kBaseStationId));
  onex->entry(CellMonitor::kBaseStationId)->numberAs(v);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(GXCell(gsm(1, 2, 3, 4), kRatGSM).createCellMonitorDictionary()->size(), 5u);
  GXLogCapture log;
  EXPECT_EQ(GXCell(lte(1, 2, 3, 4), kRatLTE).createCellMonitorDictionary()->size(), 1u);
  EXPECT_EQ(GXCell(cdma(1, 2, 3), kRatCDMAHybrid).createCellMonitorDictionary()->size(), 1u);
  EXPECT_EQ(GXCell().createCellMonitorDictionary()->entry(CellMonitor::kTechnology)->str(), "Unknown");
  EXPECT_THAT(log.text(), HasSubstr("Unhandled CDMA technology type"));

  // Round trip through the dictionary reader.
  const GXCell back(*GXCell(gsm(310, 410, 7, 99), kRatUMTS).createCellMonitorDictionary());
  EXPECT_TRUE(back.isValid());
  EXPECT_EQ(back.getRat(), kRatUMTS);
  EXPECT_EQ(back.toKeyString(), "310.410.7.99");
}

TEST(GXCell, DictionaryReaderRejectsUnusableInput) {
  GXLogCapture log;
  plat::ValueRef d = plat::Value::dictionary();
  // An empty dictionary names no technology, so no reader applies and the cell is invalid.
  EXPECT_FALSE(GXCell(*d).isValid());
  d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(kRatGSM)));
  d->setEntry(CellMonitor::kMCC, plat::Value::string("310"));  // mistyped: stays -1
  d->setEntry(CellMonitor::kCellType, plat::Value::string(cellTypeToServerName(kCellTypeNeighbor)));
  const GXCell bad(*d);
  EXPECT_FALSE(bad.isValid());
  // The cell type is kept even though the cell is refused, so a caller may see a neighbour type on
  // an invalid cell.
  EXPECT_EQ(bad.getCellType(), kCellTypeNeighbor);
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: Invalid cell rat: "));
}

TEST(GXCell, GsmDictionaryPrefersArfcnAndScn) {
  for (int32_t rat : {kRatGSM, kRatSCDMA}) {
    plat::ValueRef d = plat::Value::dictionary();
    d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(rat)));
    d->setEntry(CellMonitor::kMCC, plat::Value::int32(310));
    d->setEntry(CellMonitor::kMNC, plat::Value::int32(410));
    d->setEntry(CellMonitor::kCellId, plat::Value::int32(9));
    // Both members of each pair are present with different values: ARFCN 128 must win over UARFCN
    // 4385, and SCN 5 over PSC 220. LAC is left out on purpose of the check: it stays -1 and the
    // cell is still valid.
    d->setEntry(CellMonitor::kUARFCN, plat::Value::int32(4385));
    d->setEntry(CellMonitor::kARFCN, plat::Value::int32(128));
    d->setEntry(CellMonitor::kPSC, plat::Value::int32(220));
    d->setEntry(CellMonitor::kSCN, plat::Value::int32(5));
    // A capture per round keeps the text of the GSM pass from satisfying the check of the SCDMA
    // pass.
    GXLogCapture log;
    const GXCell cell(*d);
    EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: got cell from dict, result, 1, [ MCC=310 AND MNC=410 AND LAC=-1 AND "
                                      "CI=9 AND UARFCN=128 AND PSC=5 AND RSCP=-1 AND ECN0=-1 ]"));
    ASSERT_TRUE(cell.isValid()) << rat;
    // The accessor must match the technology, so the choice is made before the call; both records
    // are then read through their common base.
    const Cell& r = rat == kRatSCDMA ? static_cast<const Cell&>(cell.scdmaCell()) : cell.gsmCell();
    EXPECT_EQ(r.UARFCN, 128) << rat;
    EXPECT_EQ(r.PSC, 5) << rat;
  }
}

TEST(GXCell, LteDictionarySectorInQuarterArcSeconds) {
  // One degree is 3600 arc-seconds, or 14400 quarters: 540000 / 14400 = 37.5 and -1756800 / 14400
  // = -122. Only a pair of zeros means no sector, so 14400, 0 gives 1, 0. A latitude that is not a
  // number drops the longitude too, which would otherwise have become 1.
  struct Case {
    double latitude, longitude;
    double wantLatitude, wantLongitude;
  } cases[] = {
      {540000.0, -1756800.0, 37.5, -122.0},  // quarter arc-seconds to degrees
      {0.0, 0.0, 0.0, 0.0},                  // 0, 0: no sector
      {14400.0, 0.0, 1.0, 0.0},
      {std::nan(""), 14400.0, 0.0, 0.0},  // not a position
  };
  for (const Case& c : cases) {
    plat::ValueRef d = plat::Value::dictionary();
    d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(kRatLTE)));
    d->setEntry(CellMonitor::kMCC, plat::Value::int32(310));
    d->setEntry(CellMonitor::kMNC, plat::Value::int32(410));
    d->setEntry(CellMonitor::kSectorLatitude, plat::Value::float64(c.latitude));
    d->setEntry(CellMonitor::kSectorLongitude, plat::Value::float64(c.longitude));
    const GXCell cell(*d);
    // A missing or unusable sector position does not make the cell itself invalid.
    ASSERT_TRUE(cell.isValid());
    EXPECT_NEAR(cell.lteCell().sectorLatitude, c.wantLatitude, 1e-9) << c.latitude;
    EXPECT_NEAR(cell.lteCell().sectorLongitude, c.wantLongitude, 1e-9) << c.longitude;
  }
}

TEST(GXCell, CdmaDictionaryPlacesBaseStationAndSector) {
  struct Case {
    double baseLatitude, baseLongitude, sectorLatitude, sectorLongitude;
    bool wantBase, wantSector;
  } cases[] = {
      {37.3, -122.0, 37.4, -122.1, true, true},
      {0.0, 0.0, 0.0, 0.0, true, false},  // a base station at 0, 0 is a position, a sector is not
  };
  for (const Case& c : cases) {
    plat::ValueRef d = plat::Value::dictionary();
    d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(kRatCDMAEVDO)));
    d->setEntry(CellMonitor::kSID, plat::Value::int32(4145));
    d->setEntry(CellMonitor::kBaseStationLatitude, plat::Value::float64(c.baseLatitude));
    d->setEntry(CellMonitor::kBaseStationLongitude, plat::Value::float64(c.baseLongitude));
    d->setEntry(CellMonitor::kSectorLatitude, plat::Value::float64(c.sectorLatitude));
    d->setEntry(CellMonitor::kSectorLongitude, plat::Value::float64(c.sectorLongitude));
    const GXCell cell(*d);
    ASSERT_TRUE(cell.isValid());
    const GXTypeLocation& base = cell.cdmaCell().baseStationLocation;
    const GXTypeLocation& sector = cell.cdmaCell().sectorLocation;
    // The horizontal accuracy doubles as the marker for a position: 0 when one was stored, -1 when
    // not. Code that reads the coordinate has to look at it first, since 0, 0 is a legal base
    // station position.
    EXPECT_EQ(base.horizontalAccuracy, c.wantBase ? 0 : -1);
    EXPECT_EQ(sector.horizontalAccuracy, c.wantSector ? 0 : -1);
    if (c.wantBase) {
      // Exact comparison works because CDMA coordinates arrive in degrees and are stored unscaled,
      // unlike the LTE sector above.
      EXPECT_EQ(base.coordinate.latitude, c.baseLatitude);
      EXPECT_EQ(base.coordinate.longitude, c.baseLongitude);
      EXPECT_EQ(base.referenceFrame, kGXClientLocationReferenceFrameWGS84);
      EXPECT_GT(base.timestamp, 0);
      EXPECT_EQ(base.verticalAccuracy, -1);
    }
    if (c.wantSector) {
      EXPECT_EQ(sector.coordinate.latitude, c.sectorLatitude);
      EXPECT_EQ(sector.coordinate.longitude, c.sectorLongitude);
    }
  }
}

TEST(GXCell, CdmaDictionaryTruncatesEcIo) {
  plat::ValueRef d = plat::Value::dictionary();
  d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(kRatCDMA1x)));
  d->setEntry(CellMonitor::kRSCP, plat::Value::float64(-7.5));
  d->setEntry(CellMonitor::kECN0, plat::Value::float64(-3.9));
  d->setEntry(CellMonitor::kLTMOffset, plat::Value::int32(-16));
  d->setEntry(CellMonitor::kDaylightSaving, plat::Value::int32(1));
  const GXCell cell(*d);
  EXPECT_EQ(cell.cdmaCell().ltmOffset, -16);
  EXPECT_EQ(cell.cdmaCell().daylightSavings, 1);
  // Fractions are cut toward zero, so -7.5 gives -7 and -3.9 gives -3; rounding down would give -8
  // and -4.
  EXPECT_EQ(cell.cdmaCell().RSCP, -7);
  EXPECT_EQ(cell.cdmaCell().ECN0, -3);
  // Replaces the fractional entry with a whole number, showing that the reader accepts either
  // numeric kind for the same key.
  d->setEntry(CellMonitor::kRSCP, plat::Value::int32(-12));
  d->removeEntry(CellMonitor::kECN0);
  const GXCell whole(*d);
  EXPECT_EQ(whole.cdmaCell().RSCP, -12);
  EXPECT_EQ(whole.cdmaCell().ECN0, 0);  // absent: 0
}

TEST(GXCell, CdmaReaderReportsAnotherTechnology) {
  plat::ValueRef d = plat::Value::dictionary();
  d->setEntry(CellMonitor::kSID, plat::Value::int32(4145));
  d->setEntry(CellMonitor::kCellType, plat::Value::string(cellTypeToServerName(kCellTypeNeighbor)));
  {
    // Each block has its own capture; the check that no technology complaint was logged would be
    // meaningless if it saw text from the other reads.
    GXLogCapture log;
    CdmaCell none;
    EXPECT_TRUE(readCdmaCell(*d, none));  // no technology: usable, technology 10
    EXPECT_EQ(none.rat, kRatNone);
    const std::string text = log.text();
    EXPECT_EQ(text.find("CELL_LOC: technology"), std::string::npos);
    EXPECT_THAT(text, HasSubstr("CELL_LOC: got cell from dict, [ MCC=-1 AND SID=4145 AND NID=-1"));
  }
  {
    GXLogCapture log;
    d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(kRatGSM)));
    CdmaCell gsm;
    // False means that the dictionary names a technology outside CDMA. The record is filled
    // regardless, so a caller has to test the result before using it.
    EXPECT_FALSE(readCdmaCell(*d, gsm));
    EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: technology is not CDMA, RatGSM, 0"));
    EXPECT_EQ(gsm.SID, 4145);
    EXPECT_EQ(gsm.cellType, kCellTypeNeighbor);  // read whole all the same
  }
  {
    GXLogCapture log;
    // The entry must be a name: even 3, the number of CDMA1x, is reported as mistyped. The read
    // still succeeds, as it does with the entry absent.
    d->setEntry(CellMonitor::kTechnology, plat::Value::int32(3));
    CdmaCell mistyped;
    EXPECT_TRUE(readCdmaCell(*d, mistyped));
    EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: technology entry is not a string"));
  }
}

TEST(GXCell, DictionaryReadersDumpWhatTheyRead) {
  const std::pair<int32_t, const char*> cases[] = {{kRatGSM, "gsmCellFromCellMonitorDict"},
                                                   {kRatSCDMA, "scdmaCellFromCellMonitorDict"},
                                                   {kRatLTE, "lteCellFromCellMonitorDict"},
                                                   {kRatCDMA1x, "cdmaCellFromCellMonitorDict"}};
  for (const auto& [rat, name] : cases) {
    plat::ValueRef d = plat::Value::dictionary();
    d->setEntry(CellMonitor::kTechnology, plat::Value::string(ratToServerName(rat)));
    d->setEntry(CellMonitor::kMCC, plat::Value::int32(310));
    GXLogCapture log;
    (void)GXCell(*d);
    const std::string text = log.text();
    // The reader's own name is part of the line, so this also proves that each technology is sent
    // to its own reader.
    EXPECT_THAT(text, HasSubstr(std::string("dictionary, ") + name + ", key, MCC, value, 310")) << rat;
  }
}

TEST(GXCellDeathTest, AccessorOfAnotherTechnologyEndsTheProcess) {
  const GXCell cell(gsm(1, 2, 3, 4), kRatGSM);
  // The statement runs in a child process, and the empty pattern accepts any output; what counts
  // is that the accessor ends the process and does not hand out a record holding only defaults.
  EXPECT_DEATH((void)cell.lteCell(), "");
  EXPECT_DEATH((void)cell.cdmaCell(), "");
}
