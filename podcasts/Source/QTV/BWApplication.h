// BWApplication: the application's own application class, the principal
// class the main loop is started with (by name).
#pragma once

#include "platform/app/Application.h"

class BWTVApplicationController;

class BWApplication : public plat::app::Application {
 public:
  BWApplication();
  static BWApplication* sharedApplication();
  // The application's controller: the TV application controller.
  static BWTVApplicationController& appController();
  // The retail demo setting: "StoreDemoMode" of the preferences file
  // "com.zarvo.demo-settings" under the root, true only when it is a true
  // boolean.
  static bool isRunningInStoreDemoMode();
  // Nothing to count on this platform.
  void updateUnplayedBadgeCount() {}
};
