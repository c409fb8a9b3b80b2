// BWCategory: a store category of podcasts (entity "BWCategory"), linked to
// podcasts by uuid through "BWPodcastCategory" rows (no relation objects).
//
// A category is found by its name compared case- and diacritic-insensitively
// as a whole: the feed's text is a bound value and never a pattern, so a feed
// naming "*" is not linked to every category.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/BWManagedObject.h"

class BWCategory : public BWManagedObject {
 public:
  using BWManagedObject::BWManagedObject;
  static constexpr const char* kEntityName = "BWCategory";
  static constexpr const char* kLinkEntityName = "BWPodcastCategory";

  std::string name() const { return string("name"); }
  std::optional<std::string> parentUuid() const { return optionalString("parentUuid"); }

  // The last match; inserted (a fresh uuid and the name) when none matches
  // and `insertIfNeeded`.
  static BWCategory categoryForName(const std::string& name, Context& ctx, bool insertIfNeeded);
  static std::optional<std::string> categoryUuidForName(const std::string& name, Context& ctx);
  static std::vector<ObjectID> rootCategoriesInManagedObjectContext(Context& ctx);

  // A category is never its own parent.
  void setParentUuid(const std::optional<std::string>& uuid) const;
  ObjectID parentId() const;
  std::vector<ObjectID> subCategoryIds() const;
  // One link per podcast and category.
  void addPodcastUuid(const std::string& podcastUuid) const;
  std::vector<std::string> podcastUuids() const;
};
