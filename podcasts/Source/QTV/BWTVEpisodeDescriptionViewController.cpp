#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"

PLAT_UI_REGISTER_CLASS(BWTVEpisodeDescriptionViewController, "ViewController");

BWTVEpisodeDescriptionViewController::BWTVEpisodeDescriptionViewController(const BWEpisode& episode) {
  if (!episode) return;
  uuid_ = episode.uuid();
  text_ = episode.itemDescription();
  setTitle(episode.bestTitle());
}

void BWTVEpisodeDescriptionViewController::viewDidLoad() {
  const auto& root = view();
  scroll_ = std::make_shared<plat::ui::ScrollView>(root->bounds());
  label_ = std::make_shared<plat::ui::Label>();
  label_->setNumberOfLines(0);
  label_->setText(text_);
  const double width = root->bounds().size.width - 180;
  const auto fitted = label_->sizeThatFits({width, 1e9});
  label_->setFrame({{90, 60}, {width, fitted.height}});
  scroll_->setContentSize({root->bounds().size.width, fitted.height + 120});
  scroll_->addSubview(label_);
  root->addSubview(scroll_);
}
