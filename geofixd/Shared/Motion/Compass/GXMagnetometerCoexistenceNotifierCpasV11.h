// GXMagnetometerCoexistenceNotifierCpasV11: compensates magnetometer
// readings for the camera module's interference.
//
// For now only its offset data: a 26-byte record stored whole and passed on
// unread (its layout belongs to the calibration subsystem), from which
// chooseOffsetData picks the set for the current camera sensor mode. Until
// camera sensor modes are known here there is one set: the record itself.
// The readings' compensation comes with the calibration subsystem.
//
// No lock: the owner calls it from the motion thread.
//
//   GXMagnetometerCoexistenceNotifierCpasV11 notifier;
//   notifier.setOffsetData(record);
//   const auto& chosen = notifier.chosenOffsetData();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class GXMagnetometerCoexistenceNotifierCpasV11 {
 public:
  static constexpr size_t kOffsetDataSize = 26;
  using OffsetData = std::array<uint8_t, kOffsetDataSize>;

  // Stores the record whole, then chooses the set in use.
  void setOffsetData(std::span<const uint8_t, kOffsetDataSize> record);
  void chooseOffsetData();

  const OffsetData& offsetData() const { return fOffsetData; }
  const OffsetData& chosenOffsetData() const { return fChosenOffsetData; }

 private:
  OffsetData fOffsetData{};
  OffsetData fChosenOffsetData{};
};
