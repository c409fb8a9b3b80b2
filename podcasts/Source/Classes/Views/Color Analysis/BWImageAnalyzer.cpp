/*
 * Finds the colours for a podcast's artwork, trying the cheapest source first: the memory cache,
 * then the stored theme, then an analysis of the image. A result from either slower source is put
 * in the memory cache, and a fresh analysis is also saved through a private context. Failures are
 * not remembered, so a podcast whose image arrives later is analysed on a later call.
 */
#include "podcasts/Source/Classes/Views/Color Analysis/BWImageAnalyzer.h"

#include <algorithm>

#include "podcasts/Externals/DERIDore/RWUIImageColorAnalyzer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"
#include "podcasts/Source/Classes/Database/BWTheme.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

std::optional<BWColorTheme> BWImageAnalyzer::colorThemeForPodcastUuid(const std::string& uuid) {
  // Checked before the cache, so turning the setting off takes effect at once, even for podcasts
  // with a cached theme.
  if (!BWUserDefaults::boolForKey(BWConstants::kUseCustomColorsKey)) return std::nullopt;
  if (auto theme = cached(uuid)) return theme;
  std::optional<BWColorTheme> stored;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // The call waits for the block, which is what makes it valid to write to a local by reference.
  ctx->performAndWait([&] { stored = BWTheme::colorThemeForUuid(*ctx, uuid); });
  if (stored) {
    cache(uuid, *stored);
    return stored;
  }
  // If the store yields no image, addImage returns nothing.
  return addImage(BWImageStore::defaultStore()->imageForKey(uuid), uuid);
}

std::optional<BWColorTheme> BWImageAnalyzer::addImage(const plat::image::ImageRef& image, const std::string& key) {
  if (!image || key.empty()) return std::nullopt;
  // The square's side is the longer side, so the size is judged before the
  // square is drawn: a banner is refused (and logged) without first painting
  // a square bitmap of its length, which may be too large to make at all.
  const auto size = image->size();
  const double side = std::max(size.width, size.height);
  // A side of exactly the maximum is still analysed.
  if (side > kMaxImageSize) {
    RW_LOG("Skipping color analysis for %@ since its too big ({%f,%f} > max size of %f)...", key, side, side,
           kMaxImageSize);
    return std::nullopt;
  }
  auto square = ImageRWAdditions::squareImage(image);
  if (!square) return std::nullopt;
  auto theme = colorThemeForArtwork(square);
  if (!theme) return std::nullopt;
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // This block may run after addImage has returned, so the theme, key and context are captured by
  // value. The save happens only when the theme was created or updated.
  ctx->perform([ctx, theme = *theme, key] {
    if (BWTheme::createOrUpdateTheme(theme, key, *ctx)) ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
  });
  // Cached without waiting for the save, so the next lookup finds the theme even if the store does
  // not hold it yet.
  cache(key, *theme);
  return theme;
}

// Does no caching or saving, so it can serve images that have no key.
std::optional<BWColorTheme> BWImageAnalyzer::colorThemeForArtwork(const plat::image::ImageRef& image) {
  if (!image) return std::nullopt;
  auto analysis = RWUIImageColorAnalyzer::analyzeImage(image);
  if (!analysis) {
    RW_LOG("Unable to analyze image colors.");
    return std::nullopt;
  }
  BWColorTheme theme;
  theme.backgroundColor = analysis->backgroundColor;
  theme.primaryTextColor = analysis->textPrimaryColor;
  theme.secondaryTextColor = analysis->textSecondaryColor;
  theme.isBackgroundLight = analysis->isBackgroundLight;
  return theme;
}

std::optional<BWColorTheme> BWImageAnalyzer::cached(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  auto it = memoryCache_.find(uuid);
  if (it == memoryCache_.end()) return std::nullopt;
  // Returns a copy made under the lock, so a later change to the map cannot affect the caller.
  return it->second;
}

void BWImageAnalyzer::cache(const std::string& uuid, const BWColorTheme& theme) {
  std::lock_guard lock(mutex_);
  memoryCache_[uuid] = theme;
}

// Forgets the memory copy alone. A stored theme remains and is read again at the next lookup.
void BWImageAnalyzer::forgetPodcastUuid(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  memoryCache_.erase(uuid);
}
