// BWTheme: the stored colour theme of a podcast's artwork (entity
// "BWTheme"), keyed by the podcast's uuid. Colours are stored as four
// doubles (red, green, blue, alpha) in a binary property list.
#pragma once

#include <optional>
#include <string>

#include "podcasts/Source/Classes/Database/BWManagedObject.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"

class BWTheme : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;
  static constexpr const char* kEntityName = "BWTheme";

  // Whether the store changed (the caller saves only then).
  static bool createOrUpdateTheme(const BWColorTheme& theme, const std::string& uuid, Context& ctx);
  static BWTheme insertNewTheme(const BWColorTheme& theme, const std::string& uuid, Context& ctx);
  // The stored values; a colour that cannot be read gives the default theme
  // here and no theme from readColorTheme.
  BWColorTheme convertToColorTheme() const;
  std::optional<BWColorTheme> readColorTheme() const;
  void populateWithColorTheme(const BWColorTheme& theme) const;

  // The first theme of the uuid (a duplicate is logged, not repaired).
  static BWTheme themeForUuid(Context& ctx, const std::string& uuid);
  // None also when the stored colours cannot be read (logged).
  static std::optional<BWColorTheme> colorThemeForUuid(Context& ctx, const std::string& uuid);
};
