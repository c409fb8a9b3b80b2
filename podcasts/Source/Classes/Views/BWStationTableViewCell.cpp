/*
 * Fills a station row from a managed object and clears it again for reuse. updateWithObject()
 * writes the title for whatever entity it gets, then, for a playlist, takes either the folder path
 * with a count and a fixed image or the station path with next episode, summary and artwork. The
 * labels live in a detail view made on first request, while the image view comes from the base
 * class. Taps on play go to a weakly held delegate.
 */
#include "podcasts/Source/Classes/Views/BWStationTableViewCell.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Utility/BWPlaylistUtil.h"

PLAT_UI_REGISTER_CLASS(BWStationTableViewCell, "BWPodcastBaseTableViewCell");

plat::ui::ViewRef BWStationTableViewCell::detailContentView() { return stationDetailView(); }

const std::shared_ptr<BWStationsTableViewCellDetailView>& BWStationTableViewCell::stationDetailView() {
  if (!detail_) detail_ = View::make<BWStationsTableViewCellDetailView>();
  return detail_;
}

std::string BWStationTableViewCell::VendoraStationsText(int64_t count) {
  // Exactly 1 takes the singular form, so 0 reads as a plural.
  const std::string format = count == 1 ? RWLocalization::format("VENDORA_STATIONS_SINGULAR_FORMAT", "%@")
                                        : RWLocalization::format("VENDORA_STATIONS_FORMAT", "%@");
  return plat::text::format(format, std::to_string(count));  // the count as %li writes it
}

std::string BWStationTableViewCell::textForNext(const BWEpisode& episode) {
  if (!episode) return {};
  // An episode may have no podcast; the sentence is then built with an empty name.
  const BWPodcast podcast = episode.podcast();
  // The podcast's title is an argument, never a format.
  return plat::text::format(RWLocalization::format("STATIONS_NEXT_FORMAT", "%@"), podcast ? podcast.title() : "");
}

void BWStationTableViewCell::updateWithObject(const plat::objectgraph::ObjectRef& object) {
  if (!object) return;
  auto& detail = *stationDetailView();
  // Checks that the entity has a title attribute before reading it, since any kind of object may
  // arrive here.
  detail.titleLabel()->setText(object->entity().attribute("title") ? object->stringValue("title") : "");
  if (object->entityName() == BWPlaylist::kEntityName) {
    const BWPlaylist station(object);
    // Compared by uuid and tested before the folder flag, because this station has its own count
    // and image and need not be marked as a folder.
    const bool vendora = station.uuid() == BWLibrary::kVendoraFolderUuid;
    if (vendora || station.isFolder()) {
      setAccessoryType(plat::ui::TableViewCellAccessory::kDisclosureIndicator);
      setPlayButtonHidden(true);
      detail.upNextLabel()->setText(VendoraStationsText(vendora ? BWPlaylist::getVEndoroPlaylistsCount()
                                                                : station.getFolderSubPlaylistsCount()));
      detail.unplayedLabel()->setText("");
      const char* name = vendora ? "MyStations-Playlists" : "MyStations-Folder";
      sourceImageView()->setImage(ImageRWAdditions::uncachedImageNamed(name), name);
    } else {
      // Fetched once and passed to both the text and the artwork, so the two describe the same
      // episode.
      const BWEpisode next = station.nextEpisode();
      detail.upNextLabel()->setText(textForNext(next));
      detail.unplayedLabel()->setText(BWPlaylistUtil::textForUnplayed(station));
      sourceImageView()->setImage(station.imageWithSize(kArtworkRequestSide, kArtworkRequestSide, next), "station");
    }
    // The new texts and fonts can change the labels' heights, so a layout has to follow.
    detail.updateFonts();
    detail.setNeedsLayout();
  }
}

void BWStationTableViewCell::playTapped() {
  if (auto d = delegate()) d->stationCellPlayPressed(*this);
}

void BWStationTableViewCell::prepareForReuse() {
  BWPodcastBaseTableViewCell::prepareForReuse();
  // Needed because an object that is not a playlist sets the title alone; the other labels would
  // keep the previous station's texts.
  stationDetailView()->titleLabel()->setText("");
  stationDetailView()->unplayedLabel()->setText("");
  stationDetailView()->upNextLabel()->setText("");
  sourceImageView()->setImage(nullptr);
  // The list must set the delegate again after each reuse, or playTapped() does nothing.
  delegate_.reset();
}
