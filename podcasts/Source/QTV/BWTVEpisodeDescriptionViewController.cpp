#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"

#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeDescriptionViewController, "ViewController");

BWTVEpisodeDescriptionViewController::BWTVEpisodeDescriptionViewController(const std::string& episodeUuid) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    if (BWEpisode e = BWEpisode::episodeForUuid(*ctx, episodeUuid)) {
      title_ = e.bestTitle();
      description_ = e.string("itemDescription");
    }
  });
  setTitle(title_);
}

void BWTVEpisodeDescriptionViewController::loadView() {
  auto text = plat::ui::View::make<plat::ui::TextView>(plat::ui::Screen::main().bounds());
  text->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  text->setText(description_);
  setView(text);
}
