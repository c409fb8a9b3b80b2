// BWTVMyStationsNoStationsViewControllerDelegate: what the no-stations
// screen's button asks of the screen that shows it. Main thread.
#pragma once

class BWTVMyStationsNoStationsViewControllerDelegate {
 public:
  virtual ~BWTVMyStationsNoStationsViewControllerDelegate() = default;
  virtual void presentCreateNewStationViewController() = 0;
};
