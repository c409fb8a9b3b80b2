/*
 * Puts a splash screen in the main window before the shared migration logic runs, and supplies the
 * real delegate as one object that is built on the first request and returned again on later ones.
 */
#include "podcasts/Source/QTV/BWMigrationAppDelegate_QTV.h"

#include "platform/app/ClassRegistry.h"
#include "platform/ui/DisplayPresenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/View Controllers/BWSplashViewController.h"
#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"

PLAT_APP_REGISTER_DELEGATE(BWMigrationAppDelegate_QTV);

bool BWMigrationAppDelegate_QTV::willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  const auto& window = plat::ui::Screen::main().window();
  // The splash stays until the real delegate gives the window its root.
  window->setRootViewController(std::make_shared<BWSplashViewController>());
  window->makeKeyAndVisible();
  // The callback captures app by reference, so app must outlive the presenter's use of it.
  plat::ui::DisplayPresenter::start([&app] { app.terminate(); });
  return BWMigrationAppDelegate_Shared::willFinishLaunching(app, options);
}

std::shared_ptr<plat::app::ApplicationDelegate> BWMigrationAppDelegate_QTV::appDelegate() {
  if (!appDelegate_) appDelegate_ = std::make_shared<BWAppDelegate_QTV>();
  return appDelegate_;
}
