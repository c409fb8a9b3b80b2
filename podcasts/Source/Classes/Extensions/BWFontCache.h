// BWFontCache: the dynamic-type fonts made so far, keyed "<style>-<traits>-
// <adjustment>" ("body-0-2"); emptied when the preferred text size changes.
// Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/Font.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWFontCache : public BWSingletonOf<BWFontCache> {
 public:
  ~BWFontCache() override;

  static std::optional<plat::ui::Font> fontForTextStyle(const std::string& style, int32_t traits, uint64_t adjustment);
  // Storing no font removes the key.
  static void addFont(const std::optional<plat::ui::Font>& font, const std::string& style, int32_t traits,
                      uint64_t adjustment);
  static std::string keyForTextStyle(const std::string& style, int32_t traits, uint64_t adjustment);
  size_t count() const { return fonts_.size(); }

 private:
  friend class BWSingleton;
  BWFontCache();

  std::map<std::string, plat::ui::Font> fonts_;
  plat::LocalNotificationCenter::Token observer_ = 0;
};
