#include "platform/device/Hardware.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include "platform/device/DeviceInfo.h"
#include "platform/value/SaturatingCast.h"

namespace plat::device {
namespace {

bool numberAnswer(std::string_view question, double& out) {
  ValueRef v = copyAnswer(question);
  return v && v->is(Kind::Number) && (v->numberAs(out), true);
}

double numberOr(std::string_view question, double fallback) {
  double v;
  return numberAnswer(question, v) ? v : fallback;
}

}  // namespace

// The integer answers are truncated and held to int's range (NaN as 0): the
// file may hold any number.
int interfaceIdiom() { return saturatingCast<int>(numberOr(kIdiomQuestion, 2)); }
double mainScreenWidth() { return numberOr(kScreenWidthQuestion, 1920); }
double mainScreenHeight() { return numberOr(kScreenHeightQuestion, 1080); }
double mainScreenScale() { return numberOr(kScreenScaleQuestion, 1); }
int deviceOrientation() { return saturatingCast<int>(numberOr(kDeviceOrientationQuestion, 0)); }
int statusBarOrientation() { return saturatingCast<int>(numberOr(kStatusBarOrientationQuestion, 3)); }

int cpuCount() {
  double v;
  if (numberAnswer(kCpuCountQuestion, v)) return saturatingCast<int>(v);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

int graphicsQuality() { return saturatingCast<int>(numberOr(kGraphicsQualityQuestion, 100)); }
int cpuSubtype() { return saturatingCast<int>(numberOr(kCpuSubtypeQuestion, 0)); }

uint64_t physicalMemory() {
  ValueRef v = copyAnswer(kPhysicalMemoryQuestion);
  int64_t bytes = 0;
  if (v && v->is(Kind::Number)) {
    v->numberAs(bytes);
    return bytes > 0 ? uint64_t(bytes) : 0;
  }
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
}

std::string systemVersion() {
  ValueRef dict = copyVersionDictionary();
  if (!dict) return "";
  ValueRef v = dict->entry(kProductVersionKey);
  return v && v->is(Kind::String) ? v->str() : "";
}

}  // namespace plat::device
