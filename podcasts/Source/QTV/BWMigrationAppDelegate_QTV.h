// BWMigrationAppDelegate_QTV: the TV application's migration delegate; its
// real delegate is a BWAppDelegate_QTV made on first use. Until that one
// shows its window, the window shows the splash screen (on a display when
// there is one), so the damaged-library alert is drawn and answered there.
#pragma once

#include <memory>

#include "podcasts/Source/Classes/Support/BWMigrationAppDelegate_Shared.h"

class BWMigrationAppDelegate_QTV : public BWMigrationAppDelegate_Shared {
 public:
  bool willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) override;
  std::shared_ptr<plat::app::ApplicationDelegate> appDelegate() override;
  std::string appDelegateClassName() const override { return "BWAppDelegate_QTV"; }

 private:
  std::shared_ptr<plat::app::ApplicationDelegate> appDelegate_;
};
