/*
 * Keeps one process-wide map of finished fonts behind static calls, which reach it through the
 * shared instance. Lookup and storing build the same key, and a content-size notification empties
 * the map so that fonts of the old size are not handed out.
 */
#include "podcasts/Source/Classes/Extensions/BWFontCache.h"

#include <cinttypes>
#include <cstdio>

#include "platform/ui/ContentSizeCategory.h"

BWFontCache::BWFontCache() {
  observer_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification, [this](const std::string&, const plat::ValueRef&) { fonts_.clear(); });
}

// The observer's block captures this, so it must be gone before the map is.
BWFontCache::~BWFontCache() { plat::LocalNotificationCenter::shared().removeObserver(observer_); }

std::string BWFontCache::keyForTextStyle(const std::string& style, int32_t traits, uint64_t adjustment) {
  char tail[48];
  // The longest tail, two dashes with 11 and 20 characters, fits in 48.
  std::snprintf(tail, sizeof tail, "-%" PRId32 "-%" PRIu64, traits, adjustment);
  return style + tail;
}

std::optional<plat::ui::Font> BWFontCache::fontForTextStyle(const std::string& style, int32_t traits, uint64_t adjustment) {
  auto& fonts = sharedInstance().fonts_;
  auto it = fonts.find(keyForTextStyle(style, traits, adjustment));
  if (it == fonts.end()) return std::nullopt;
  return it->second;
}

void BWFontCache::addFont(const std::optional<plat::ui::Font>& font, const std::string& style, int32_t traits,
                          uint64_t adjustment) {
  auto& fonts = sharedInstance().fonts_;
  const std::string key = keyForTextStyle(style, traits, adjustment);
  if (font) fonts.insert_or_assign(key, *font);
  else fonts.erase(key);
}
