/*
 * Shows a message view with a store button over the whole screen. The view is built from the title
 * and message on first use, at the latest in viewDidLoad, and its button opens the address that
 * welcomePageUrl() picks.
 */
#include "podcasts/Source/Classes/View Controllers/BWEmptyContentViewController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"
#include "podcasts/Source/QTV/BWApplication.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_UI_REGISTER_CLASS(BWEmptyContentViewController, "ViewController");

const std::string& BWEmptyContentViewController::emptyTitle() {
  if (!emptyTitle_) emptyTitle_ = RWLocalization::string("No Podcasts");
  return *emptyTitle_;
}

const std::string& BWEmptyContentViewController::emptyMessage() {
  if (!emptyMessage_) emptyMessage_ = RWLocalization::string("Empty Grid");
  return *emptyMessage_;
}

// Title and message are read once, here: set them before the first call, as the setters don't
// touch a view already made. A view given to setEmptyView is returned untouched, without this
// image, text or callback.
const std::shared_ptr<BWContentUnavailableView>& BWEmptyContentViewController::emptyView() {
  if (!emptyView_) {
    emptyView_ = std::make_shared<BWContentUnavailableView>(plat::image::Rect{}, emptyTitle(), emptyMessage());
    auto image = RWImage::imageNamed("NoPodcastsImage");
    emptyView_->setPlaceholderImage(image ? image->image() : nullptr);
    emptyView_->setButtonText(RWLocalization::string("Store Button"));
    // Captures nothing, so the view doesn't keep the controller alive.
    emptyView_->setButtonCallback([] { openWelcomePage(); });
  }
  return emptyView_;
}

void BWEmptyContentViewController::viewDidLoad() {
  const auto& root = view();
  root->addSubview(emptyView());
  root->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  emptyView()->setFrame(root->bounds());
}

std::string BWEmptyContentViewController::welcomePageUrl() {
  // Looked up on each press, so a changed bag value counts at once. A missing, non-string or empty
  // value gives the built-in address.
  plat::ValueRef bagged = BWStoreBag::sharedInstance().bagValueForKey(kWelcomeBagKey);
  if (bagged && bagged->is(plat::Kind::String) && !bagged->str().empty()) return bagged->str();
  return kBuiltInWelcomeUrl;
}

void BWEmptyContentViewController::openWelcomePage() {
  BWApplication::appController().handlevDMSUrlScheme(welcomePageUrl());
}
