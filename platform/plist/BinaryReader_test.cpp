#include "platform/plist/BinaryReader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/plist/testing/SameValue.h"

namespace {
// Heap bytes in use, and the most seen since a test last reset it.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};
}  // namespace

// GCC pairs the replaced operator new with its own idea of an allocator and
// calls the free below mismatched; both sides are malloc and free here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const size_t live = gLive += malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gLive -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using plat::Kind;
using plat::Value;
using plat::ValueRef;
namespace pl = plat::plist;

namespace {

using Bytes = std::vector<uint8_t>;

// The trailer fields a case may bend (negative: what the objects need), and
// one offset it may replace.
struct Trailer {
  uint8_t offsetSize = 1;
  uint8_t refSize = 1;
  int64_t count = -1;
  uint64_t top = 0;
  int64_t tableOffset = -1;
  size_t movedObject = SIZE_MAX;
  uint64_t movedTo = 0;
};

// A binary property list of the given objects (the first the root unless
// the trailer says otherwise), references written by the objects themselves.
Bytes binaryPlist(const std::vector<Bytes>& objects, Trailer t = {}) {
  Bytes b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(b.size());
    b.insert(b.end(), o.begin(), o.end());
  }
  const uint64_t table = b.size();
  auto put = [&b](uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  if (t.movedObject < offsets.size()) offsets[t.movedObject] = t.movedTo;
  for (uint64_t o : offsets) put(o, t.offsetSize);
  b.insert(b.end(), 6, 0);
  b.push_back(t.offsetSize);
  b.push_back(t.refSize);
  put(t.count < 0 ? objects.size() : static_cast<uint64_t>(t.count), 8);
  put(t.top, 8);
  put(t.tableOffset < 0 ? table : static_cast<uint64_t>(t.tableOffset), 8);
  return b;
}

Bytes real(uint8_t marker, double d, bool single = false) {
  Bytes o = {marker};
  if (single) {
    const auto f = static_cast<float>(d);
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(bits >> s));
    return o;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  for (int s = 56; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(bits >> s));
  return o;
}

Bytes integer16(uint8_t highByte, uint8_t lowTop, uint8_t last) {
  Bytes o = {0x14, highByte};
  o.insert(o.end(), 7, 0);
  o.push_back(lowTop);
  o.insert(o.end(), 6, 0);
  o.push_back(last);
  return o;
}

struct Case {
  const char* name;
  Bytes bytes;
  long code;  // 0: decodes
};

std::vector<Case> cases() {
  const double nan = std::nan("");
  return {
      {"dictionary", binaryPlist({{0xD1, 1, 2}, {0x51, 'k'}, {0x09}}), 0},
      {"null object", binaryPlist({{0xA1, 1}, {0x00}}), pl::kErrorMalformed},
      {"fill object", binaryPlist({{0xA1, 1}, {0x0F}}), pl::kErrorMalformed},
      {"empty UTF-16 string", binaryPlist({{0xA1, 1}, {0x60}}), pl::kErrorMalformed},
      {"empty UTF-16 key", binaryPlist({{0xD1, 1, 2}, {0x60}, {0x09}}), pl::kErrorMalformed},
      {"uid above 32 bits", binaryPlist({{0xA1, 1}, {0x84, 1, 0, 0, 0, 0}}), pl::kErrorMalformed},
      {"uid of 16 bytes", binaryPlist({{0xA1, 1}, {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}}), 0},
      {"16-byte integer, low half signed", binaryPlist({{0xA1, 1}, integer16(0, 0x80, 0)}), pl::kErrorIntegerRange},
      {"16-byte integer, high half set", binaryPlist({{0xA1, 1}, integer16(1, 0, 5)}), 0},
      {"8-byte integer, top bit set", binaryPlist({{0xA1, 1}, {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}}),
       0},
      {"integer of 32 bytes", binaryPlist({{0xA1, 1}, Bytes(33, 0x15)}), pl::kErrorMalformed},
      {"set", binaryPlist({{0xC2, 1, 1}, {0x09}}), 0},
      {"ASCII string holding a NUL", binaryPlist({{0xA1, 1}, {0x53, 'a', 0, 0xFF}}), 0},
      {"UTF-16 string holding a NUL", binaryPlist({{0xA1, 1}, {0x62, 0, 'a', 0, 0}}), 0},
      {"UTF-16 pair", binaryPlist({{0xA1, 1}, {0x63, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0xE9}}), 0},
      {"repeated key", binaryPlist({{0xD2, 1, 1, 2, 3}, {0x51, 'k'}, {0x10, 1}, {0x10, 2}}), 0},
      {"invalid UTF-8 string", binaryPlist({{0xA1, 1}, {0x51, 0xFF}}), pl::kErrorInvalidUtf8},
      {"invalid UTF-8 key", binaryPlist({{0xD1, 1, 2}, {0x52, 0xC0, 0x80}, {0x09}}), pl::kErrorInvalidUtf8},
      {"lone surrogate", binaryPlist({{0xA1, 1}, {0x61, 0xDC, 0x00}}), pl::kErrorInvalidUtf8},
      {"integer key", binaryPlist({{0xD1, 1, 2}, {0x10, 5}, {0x09}}), pl::kErrorMalformed},
      {"NaN date", binaryPlist({{0xA1, 1}, real(0x33, nan)}), pl::kErrorDateRange},
      {"date in the second before 2001", binaryPlist({{0xA1, 1}, real(0x33, -0.5)}), 0},
      {"date before 2001", binaryPlist({{0xA1, 1}, real(0x33, -86400.25)}), 0},
      {"single-precision real", binaryPlist({{0xA1, 1}, real(0x22, 1.1, true)}), 0},
      {"NaN real", binaryPlist({{0xA1, 1}, real(0x23, nan)}), 0},
      {"refers to itself", binaryPlist({{0xA1, 1}, {0xA1, 0}}), pl::kErrorMalformed},
      {"reference out of range", binaryPlist({{0xA1, 2}, {0x09}}), pl::kErrorMalformed},
      {"offset out of range", binaryPlist({{0xA1, 1}, {0x09}}, {.movedObject = 1, .movedTo = 11}), pl::kErrorMalformed},
      {"no object", binaryPlist({{0x09}}, {.count = 0}), pl::kErrorMalformed},
      {"root past the objects", binaryPlist({{0x09}}, {.top = 1}), pl::kErrorMalformed},
      {"offset size zero", binaryPlist({{0x09}}, {.offsetSize = 0}), pl::kErrorMalformed},
      {"three-byte offsets and references",
       binaryPlist({{0xA2, 0, 0, 1, 0, 0, 1}, {0x51, 'x'}}, {.offsetSize = 3, .refSize = 3}), 0},
      {"shared container", binaryPlist({{0xA2, 1, 1}, {0xA1, 2}, {0x10, 7}}), 0},
      {"string both key and value", binaryPlist({{0xD1, 1, 1}, {0x51, 'k'}}), 0},
      {"long length", binaryPlist({{0xAF, 0x10, 2, 1, 1}, {0x5F, 0x10, 3, 'a', 'b', 'c'}}), 0},
      {"length not an integer", binaryPlist({{0xAF, 0x20, 2, 1, 1}, {0x09}}), pl::kErrorMalformed},
      {"truncated", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x09}, pl::kErrorMalformed},
      // Of several faults: structure before unreadable objects before content.
      {"content, then null", binaryPlist({{0xA2, 1, 2}, {0x51, 0xFF}, {0x00}}), pl::kErrorMalformed},
      {"content, then bad reference", binaryPlist({{0xA2, 1, 9}, {0x51, 0xFF}}), pl::kErrorMalformed},
      {"bad date value, then key not a string", binaryPlist({{0xD2, 1, 3, 2, 3}, {0x51, 'k'}, real(0x33, nan), {0x09}}),
       pl::kErrorMalformed},
      {"bad key before big integer",
       binaryPlist({{0xD2, 1, 2, 3, 4}, {0x51, 0xFF}, {0x51, 'b'}, integer16(0, 0x80, 0), {0x09}}),
       pl::kErrorInvalidUtf8},
      {"big integer before bad key",
       binaryPlist({{0xD2, 1, 2, 3, 4}, {0x51, 'a'}, {0x51, 0xFF}, integer16(0, 0x80, 0), {0x09}}),
       pl::kErrorIntegerRange},
      {"invalid string both key and value", binaryPlist({{0xD1, 1, 1}, {0x51, 0xFF}}), pl::kErrorInvalidUtf8},
  };
}

TEST(BinaryReader, GivesTheCodecsVerdict) {
  for (const Case& c : cases()) {
    pl::Error ours, codec;
    ValueRef a = pl::BinaryReader::read(c.bytes.data(), c.bytes.size(), {}, &ours);
    ValueRef b = pl::decodeBinaryWithCodec(c.bytes.data(), c.bytes.size(), &codec);
    ASSERT_EQ(!a, !b) << c.name << ": " << ours.description << " / " << codec.description;
    if (c.code == 0) {
      ASSERT_TRUE(a) << c.name << ": " << ours.description;
      EXPECT_TRUE(pl::testing::identical(*a, *b)) << c.name;
    } else {
      EXPECT_EQ(ours.code, c.code) << c.name << ": " << ours.description;
      EXPECT_EQ(ours.code, codec.code) << c.name;
      EXPECT_EQ(ours.description, codec.description) << c.name;
    }
  }
}

TEST(BinaryReader, ReadsWhatTheCodecHolds) {
  auto read = [](const Bytes& b) { return pl::BinaryReader::read(b.data(), b.size(), {}); };
  // A set reads as an array.
  ValueRef set = read(binaryPlist({{0xC2, 1, 1}, {0x09}}));
  ASSERT_TRUE(set && set->is(Kind::Array));
  EXPECT_EQ(set->size(), 2u);
  // A string ends at its first NUL in either form, so what is read can be
  // written again (a peer's NUL once made replies and stores unwritable).
  for (const Bytes& nul : {binaryPlist({{0xA1, 1}, {0x53, 'a', 0, 0xFF}}),
                           binaryPlist({{0xA1, 1}, {0x63, 0, 'a', 0, 0, 0, 'b'}})}) {
    ValueRef v = read(nul);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->elements()[0]->str(), "a");
    std::vector<uint8_t> again;
    EXPECT_TRUE(pl::encode(*v, pl::Format::Binary, again));
  }
  // A repeated key keeps its last value.
  ValueRef repeated = read(binaryPlist({{0xD2, 1, 1, 2, 3}, {0x51, 'k'}, {0x10, 1}, {0x10, 2}}));
  int64_t v = 0;
  ASSERT_TRUE(repeated && repeated->entry("k")->numberAs(v));
  EXPECT_EQ(v, 2);
  // A shared container is copied at each use, so changing one leaves the other.
  ValueRef shared = read(binaryPlist({{0xA2, 1, 1}, {0xA1, 2}, {0x10, 7}}));
  ASSERT_TRUE(shared);
  ASSERT_NE(shared->elements()[0], shared->elements()[1]);
  EXPECT_TRUE(shared->elements()[0]->append(Value::boolean(true)));
  EXPECT_EQ(shared->elements()[1]->size(), 1u);
}

// A table may list no more objects than the values a list may hold: a 16 MiB
// frame of one-byte offsets to one integer once cost 24 times its size in
// bookkeeping before anything was read.
TEST(BinaryReader, ListsNoMoreObjectsThanValuesItMayHold) {
  struct Listed {
    size_t objects;
    pl::Limits limits;
    long code;
  };
  const Listed listed[] = {
      {4, pl::Limits{.elements = 4}, 0},
      {5, pl::Limits{.elements = 4}, pl::kErrorTooLarge},
      {pl::kMaxElements, pl::Limits{}, 0},
      {pl::kMaxElements + 1, pl::Limits{}, pl::kErrorTooLarge},
  };
  for (const Listed& c : listed) {
    // The root is the first integer; the others are listed and never used.
    const Bytes bytes = binaryPlist(std::vector<Bytes>(c.objects, Bytes{0x10, 1}), {.offsetSize = 3});
    for (bool check : {false, true}) {
      pl::Error error;
      const bool ok = check ? pl::BinaryReader::check(bytes.data(), bytes.size(), c.limits, &error)
                            : pl::BinaryReader::read(bytes.data(), bytes.size(), c.limits, &error) != nullptr;
      EXPECT_EQ(ok, c.code == 0) << c.objects << " objects: " << error.description;
      if (!ok) {
        EXPECT_EQ(error.code, c.code) << c.objects << " objects";
      }
    }
  }
}

// Containers that claim more elements than the list can hold reserve no room
// for them. Here a chain of 200 nested arrays, each claiming 2^18 references
// that overlap its neighbours' bytes, once reserved 800 MiB from 260 KiB
// before the reader reached the chain's end and refused it.
TEST(BinaryReader, ReservesNoMoreThanTheValuesItMayHold) {
  constexpr size_t kDepth = 200;
  constexpr uint32_t kClaimed = 1u << 18;
  std::vector<Bytes> objects;
  for (size_t i = 0; i < kDepth; ++i) {
    // An array with a four-byte count whose first reference is the next one.
    objects.push_back({0xAF, 0x12, static_cast<uint8_t>(kClaimed >> 24), static_cast<uint8_t>(kClaimed >> 16),
                       static_cast<uint8_t>(kClaimed >> 8), static_cast<uint8_t>(kClaimed),
                       static_cast<uint8_t>(i + 1)});
  }
  objects.push_back({0x10, 1});
  // Room after the chain for every array's claimed references.
  Bytes room = {0x4F, 0x12, static_cast<uint8_t>(kClaimed >> 24), static_cast<uint8_t>(kClaimed >> 16),
                static_cast<uint8_t>(kClaimed >> 8), static_cast<uint8_t>(kClaimed)};
  room.resize(room.size() + kClaimed, 0);
  objects.push_back(std::move(room));
  const Bytes bytes = binaryPlist(objects, {.offsetSize = 2});

  const size_t before = gLive.load();
  gPeak = before;
  pl::Error error;
  EXPECT_FALSE(pl::BinaryReader::read(bytes.data(), bytes.size(), {}, &error));
  EXPECT_NE(error.code, 0);
  // Room for as many values as a list may hold, twice over.
  const size_t allowed = 2 * sizeof(ValueRef) * pl::kMaxElements;
  EXPECT_LT(gPeak.load() - before, allowed) << error.description;
}

// Values the writer makes read back equal, through both readers alike.
TEST(BinaryReader, ReadsTheWritersOutput) {
  ValueRef root = Value::dictionary();
  ValueRef list = Value::array();
  for (int i = 0; i < 40; ++i) list->append(Value::string("item " + std::to_string(i % 7)));
  list->append(Value::string("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  root->setEntry("list", list);
  root->setEntry("again", list);
  root->setEntry("payload", Value::data(Bytes(64, 0x5A)));
  root->setEntry("when", Value::date(600000000.25));
  root->setEntry("big", Value::int64(-5));
  root->setEntry("real", Value::float64(0.1));
  root->setEntry("ref", Value::dictionary({{"CF$UID", Value::int64(3)}}));
  Bytes bytes;
  ASSERT_TRUE(pl::encode(*root, pl::Format::Binary, bytes));
  ValueRef ours = pl::BinaryReader::read(bytes.data(), bytes.size(), {});
  ValueRef codec = pl::decodeBinaryWithCodec(bytes.data(), bytes.size());
  ASSERT_TRUE(ours && codec);
  EXPECT_TRUE(ours->equals(*root));
  EXPECT_TRUE(pl::testing::identical(*ours, *codec));
}

}  // namespace
