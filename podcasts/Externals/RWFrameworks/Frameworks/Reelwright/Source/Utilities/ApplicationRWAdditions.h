// Application(RWAdditions): what the library asks of the application object.
#pragma once

class ApplicationRWAdditions {
 public:
  // 20 when the status bar's frame is the zero rectangle (no bar, as on the
  // TV), else the smaller of its width and height.
  static double statusBarHeight();
};
