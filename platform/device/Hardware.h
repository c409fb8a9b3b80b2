// plat::device hardware answers: the interface idiom, the main screen, the
// orientations, the processor count, physical memory, the graphics-quality
// class and the system version text. Each is an answer of the device-information file when it holds one
// (kIdiomQuestion, kScreenWidthQuestion, ... below) and otherwise that of the
// simulated TV device: idiom TV (2), a 1920 x 1080 screen at scale 1,
// orientations unknown (0) for the device and landscape left (3) for the
// status bar, the host's processor count and physical memory (sysinfo),
// graphics class 100 (full quality; 10 asks for the low-quality paths). The
// version text is kProductVersionKey of the version dictionary ("" without
// one). Thread-safe; each call reads the answers afresh (callers that must
// not see a change keep the first answer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::device {

inline constexpr std::string_view kIdiomQuestion = "InterfaceIdiom";
inline constexpr std::string_view kScreenWidthQuestion = "MainScreenWidth";
inline constexpr std::string_view kScreenHeightQuestion = "MainScreenHeight";
inline constexpr std::string_view kScreenScaleQuestion = "MainScreenScale";
inline constexpr std::string_view kDeviceOrientationQuestion = "DeviceOrientation";
inline constexpr std::string_view kStatusBarOrientationQuestion = "StatusBarOrientation";
inline constexpr std::string_view kCpuCountQuestion = "CPUCount";
inline constexpr std::string_view kCpuSubtypeQuestion = "CPUSubtype";
inline constexpr std::string_view kPhysicalMemoryQuestion = "PhysicalMemory";
inline constexpr std::string_view kLowEndHardwareQuestion = "LowEndHardware";
inline constexpr std::string_view kChipIdQuestion = "ChipID";
inline constexpr std::string_view kGraphicsQualityQuestion = "DeviceGraphicsQuality";
// The graphics class of a device that draws the low-quality paths.
inline constexpr int kLowGraphicsQuality = 10;

// 0 phone, 1 tablet, 2 TV.
int interfaceIdiom();
// The main screen's bounds in points and its scale (pixels per point).
double mainScreenWidth();
double mainScreenHeight();
double mainScreenScale();
// 0 unknown, 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
int deviceOrientation();
int statusBarOrientation();
int cpuCount();
// 100 full quality, 10 the low-quality class.
int graphicsQuality();
// 0 when unknown.
int cpuSubtype();
// Bytes.
uint64_t physicalMemory();
std::string systemVersion();

}  // namespace plat::device
