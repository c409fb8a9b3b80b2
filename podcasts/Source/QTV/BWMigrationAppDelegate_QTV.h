// BWMigrationAppDelegate_QTV: the TV application's migration delegate; its
// real delegate is a BWAppDelegate_QTV made on first use.
#pragma once

#include <memory>

#include "podcasts/Source/Classes/Support/BWMigrationAppDelegate_Shared.h"

class BWMigrationAppDelegate_QTV : public BWMigrationAppDelegate_Shared {
 public:
  std::shared_ptr<plat::app::ApplicationDelegate> appDelegate() override;
  std::string appDelegateClassName() const override { return "BWAppDelegate_QTV"; }

 private:
  std::shared_ptr<plat::app::ApplicationDelegate> appDelegate_;
};
