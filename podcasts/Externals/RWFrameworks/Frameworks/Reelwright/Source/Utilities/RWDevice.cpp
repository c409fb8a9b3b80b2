/*
 * Answers questions about the device by asking plat::device and testing the reply. Answers held in
 * function-local statics are settled by the first call and stay for the life of the process, while
 * the status bar orientation and the tall-phone and retina checks are read afresh. The OS version
 * takes a longer path: its text is split into numbers, compared with a table of releases and
 * reduced to one integer code, which the header's version predicates compare.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/device/Hardware.h"

namespace {

constexpr double kScaleEpsilon = 1.1920928955078125e-7;  // 2^-23

bool modelHasPrefix(std::string_view prefix) {
  std::string model = plat::device::hardwareMachine();
  return model.compare(0, prefix.size(), prefix) == 0;
}

// A piece that does not start with a number counts as 0, and parsing stops at the first other
// character, so "3b1" gives 3. Empty text gives a single 0.
std::vector<long> versionParts(std::string_view text) {
  std::vector<long> parts;
  size_t at = 0;
  // The bound includes the end of the text so that an empty last piece still counts: "9." gives 9
  // and 0.
  while (at <= text.size()) {
    size_t dot = text.find('.', at);
    std::string_view piece = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    long n = 0;
    std::from_chars(piece.data(), piece.data() + piece.size(), n);
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts;
}

// Number by number, missing parts counting as 0.
bool versionBelow(std::string_view version, std::string_view threshold) {
  std::vector<long> a = versionParts(version), b = versionParts(threshold);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

double screenWidthPixels() { return plat::device::mainScreenWidth() * plat::device::mainScreenScale(); }

}  // namespace

bool isTV() {
  static const bool value = plat::device::interfaceIdiom() == 2;
  return value;
}

bool isPad() {
  static const bool value = plat::device::interfaceIdiom() == 1;
  return value;
}

// Only the tablet is ruled out, so a TV answers true here as well.
bool isPhone() { return !isPad(); }

bool isTouch() {
  static const bool value = modelHasPrefix("Pocketune");
  return value;
}

bool isPortrait() {
  int o = plat::device::statusBarOrientation();
  return o == 1 || o == 2;
}

bool isLandscape() {
  int o = plat::device::statusBarOrientation();
  return o == 3 || o == 4;
}

// Answers from the device orientation until it first agrees with the status bar, and from the
// status bar from then on. A device orientation other than 1 or 2 counts as not portrait, so
// agreeing on "not portrait" settles it too.
bool isTruePortrait() {
  static bool settled = false;
  if (settled) return isPortrait();
  int o = plat::device::deviceOrientation();
  bool answer = o == 1 || o == 2;
  if (answer == isPortrait()) settled = true;
  return answer;
}

bool isTallPhone() {
  if (isPad()) return false;
  // The screen here has no separate native bounds: both forms read the same.
  return plat::device::mainScreenHeight() >= 568;
}

// Off the tablet exactly one of tall and short holds; on the tablet both are false.
bool isShortPhone() { return !isPad() && !isTallPhone(); }

bool isMultitaskingSupported() {
  static const bool value = [] {
    plat::ValueRef v = plat::device::copyAnswer("MultitaskingSupported");
    return v && v->is(plat::Kind::Boolean) && v->boolValue();
  }();
  return value;
}

bool isRetina() { return plat::device::mainScreenScale() > 1; }

bool isARMv6() { return plat::device::cpuSubtype() == 6; }

bool isMulticore() {
  static const bool value = plat::device::cpuCount() != 1;
  return value;
}

int32_t physicalMemory() {
  static const int32_t value = [] {
    uint64_t bytes = plat::device::physicalMemory();
    // Compared in 64 bits before narrowing: 4 GiB cast straight to 32 bits would come out as 0.
    return bytes > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                  : int32_t(bytes);
  }();
  return value;
}

// A Boolean reply to the direct question decides. Failing that, the chip id does, with its low
// four bits masked off: 0x8947 becomes 0x8940 and matches, 0x8950 does not. Without a numeric chip
// id the answer is false.
bool isLowEndHardware() {
  static const bool value = [] {
    plat::ValueRef v = plat::device::copyAnswer(plat::device::kLowEndHardwareQuestion);
    if (v && v->is(plat::Kind::Boolean)) return v->boolValue();
    plat::ValueRef chip = plat::device::copyAnswer(plat::device::kChipIdQuestion);
    int64_t id = 0;
    if (!chip || !chip->is(plat::Kind::Number)) return false;
    chip->numberAs(id);
    return (id & 0xfff0) == 0x8940;
  }();
  return value;
}

bool isScreenWidth414OrMore() {
  static const bool value = [] {
    double scale = plat::device::mainScreenScale();
    // The epsilon lets a width that falls short only by a rounding error still pass.
    return screenWidthPixels() >= 414 * scale - kScaleEpsilon;
  }();
  return value;
}

bool isScreenWidth375To414() {
  static const bool value = [] {
    double scale = plat::device::mainScreenScale(), w = screenWidthPixels();
    // The upper bound is the lower bound of isScreenWidth414OrMore, epsilon included, so no width
    // satisfies both.
    return w >= 375 * scale - kScaleEpsilon && w < 414 * scale - kScaleEpsilon;
  }();
  return value;
}

bool isModelTV2() {
  static const bool v = modelHasPrefix("Hearth2");
  return v;
}
bool isModelTV3() {
  static const bool v = modelHasPrefix("Hearth3");
  return v;
}
bool isModelTV4() {
  static const bool v = modelHasPrefix("Hearth5");
  return v;
}
// The comma ends the model's major number; without it "Slate10,1" would match as well.
bool isModelPad1() {
  static const bool v = modelHasPrefix("Slate1,");
  return v;
}
bool isModelPad2() {
  static const bool v = modelHasPrefix("Slate2,");
  return v;
}
bool isModelPhone4() {
  static const bool v = modelHasPrefix("Handset3,");
  return v;
}
bool isModelTouch4() {
  static const bool v = modelHasPrefix("Pocket4");
  return v;
}

// Rows must stay in ascending order, since the first bound above the version decides. Each row
// carries the code of the release before its bound: "6.1.4" is not below 6.1 but is below 6.2, so
// it gives 61000.
int32_t systemVersionCodeForText(std::string_view version) {
  static const struct {
    const char* below;
    int32_t code;
  } table[] = {{"3.2", 0},      {"4.0", 30200},  {"4.1", 40000},  {"4.2", 40100},  {"4.3", 40200},
               {"5.0", 40300},  {"5.1", 50000},  {"6.0", 50100},  {"6.1", 60000},  {"6.2", 61000},
               {"7.1", 70000},  {"8.0", 70100},  {"8.1", 80000},  {"8.2", 80100},  {"8.3", 80200},
               {"8.4", 80300},  {"9.0", 80400},  {"9.1", 90000},  {"9.2", 90100},  {"9.3", 90200},
               {"9.4", 90300}};
  for (const auto& row : table)
    if (versionBelow(version, row.below)) return row.code;
  // Versions from 9.4 up get a code above those of the table, so the OrLater predicates hold and
  // the exact ones do not.
  return 99999;
}

int32_t systemVersionCode() {
  static const int32_t code = systemVersionCodeForText(plat::device::systemVersion());
  return code;
}
