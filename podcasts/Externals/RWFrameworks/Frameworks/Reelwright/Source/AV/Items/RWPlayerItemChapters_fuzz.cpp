// Media bytes read for their chapters and made into a player item's chapter
// list, each chapter's picture decoded as the player shows it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/media/Mp4ChapterReader.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItemChapters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto media = plat::media::Mp4ChapterReader::readBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!media.ok()) return 0;
  auto chapters = RWPlayerItemChapters::build(*media, {"en-US", "de"}, media->movieDuration);
  if (!chapters) return 0;
  for (const auto& c : *chapters) {
    (void)c->hash();
    (void)c->description();
  }
  return 0;
}
