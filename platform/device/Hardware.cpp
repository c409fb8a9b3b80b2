#include "platform/device/Hardware.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include "platform/device/DeviceInfo.h"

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

// The file's number truncated and held to int's range: a plain cast of a
// value beyond it (1e20, NaN) is undefined.
bool integerAnswer(std::string_view question, int& out) {
  ValueRef v = copyAnswer(question);
  int32_t n = 0;
  if (!v || !v->is(Kind::Number)) return false;
  v->numberAs(n);
  out = n;
  return true;
}

int integerOr(std::string_view question, int fallback) {
  int v;
  return integerAnswer(question, v) ? v : fallback;
}

}  // namespace

int interfaceIdiom() { return integerOr(kIdiomQuestion, 2); }
double mainScreenWidth() { return numberOr(kScreenWidthQuestion, 1920); }
double mainScreenHeight() { return numberOr(kScreenHeightQuestion, 1080); }
double mainScreenScale() { return numberOr(kScreenScaleQuestion, 1); }
int deviceOrientation() { return integerOr(kDeviceOrientationQuestion, 0); }
int statusBarOrientation() { return integerOr(kStatusBarOrientationQuestion, 3); }

int cpuCount() {
  int v;
  if (integerAnswer(kCpuCountQuestion, v)) return v;
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

int cpuSubtype() { return integerOr(kCpuSubtypeQuestion, 0); }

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
