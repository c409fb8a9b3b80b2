// GXGpsUtilities: helpers of the GPS providers. For now the emergency
// positioning switches of the carrier bundle.
#pragma once

class GXGpsUtilities {
 public:
  // The emergency positioning switches; all false by default.
  struct LocationSettings {
    bool enableE911CPI = false;
    bool enableEarlyReturn = false;
    bool allowOTDOADuringEmergencyMode = false;
  };

  // The daemon setting "CarrierBundleLocationSettings" when present, else the
  // carrier bundle's "Location" dictionary (read through the vended carrier
  // settings; the two CPI switches only on hardware group 5 and later).
  static LocationSettings getLocationSettingsFromCarrierBundle();
};
