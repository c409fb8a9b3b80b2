// BWTVMyStationsNoStationsViewController: the stations' screen while the library has no stations.
// Its button asks the delegate to present the new-station screen. Main thread.
#pragma once

#include <memory>

#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"
#include "podcasts/Source/QTV/BWTVMyStationsNoStationsViewControllerDelegate.h"

class BWTVMyStationsNoStationsViewController : public BWTVContentUnavailableViewController {
  PLAT_UI_CLASS(BWTVMyStationsNoStationsViewController)
 public:
  BWTVMyStationsNoStationsViewController() : BWTVMyStationsNoStationsViewController(std::weak_ptr<BWTVMyStationsNoStationsViewControllerDelegate>()) {}
  explicit BWTVMyStationsNoStationsViewController(std::weak_ptr<BWTVMyStationsNoStationsViewControllerDelegate> delegate);

  const std::weak_ptr<BWTVMyStationsNoStationsViewControllerDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<BWTVMyStationsNoStationsViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void buttonPressed(plat::ui::Control& sender) override;

 private:
  std::weak_ptr<BWTVMyStationsNoStationsViewControllerDelegate> delegate_;
};
