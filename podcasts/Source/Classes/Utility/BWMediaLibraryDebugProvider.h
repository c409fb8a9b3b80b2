// BWMediaLibraryDebugProvider: the podcast items of the device's media
// library as debug data, "MediaLibrary.json": a JSON array with one object
// per item (the video podcasts first, then the podcasts query's items),
// holding the description text of each property the media-item wrapper
// reads that has a value; a property without one is left out, never
// written as null. The empty library gives "[]".
#pragma once

#include <optional>
#include <string>

#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"

namespace plat {
class Value;
namespace medialibrary {
class MediaLibrary;
}
}  // namespace plat

class BWMediaLibraryDebugProvider : public RWDebugDataProvider {
 public:
  // The device's library (default) or one of the caller's.
  BWMediaLibraryDebugProvider();
  explicit BWMediaLibraryDebugProvider(plat::medialibrary::MediaLibrary& library) : library_(&library) {}

  std::optional<std::string> debugData() const override;
  std::string debugDataFileName() const override { return "MediaLibrary.json"; }

  // A value as a description text: strings as they are, numbers in their
  // shortest form, booleans 1 or 0, dates as "2001-01-01 00:00:00 +0000",
  // data as hexadecimal in angle brackets, containers as JSON.
  static std::string descriptionOfValue(const plat::Value& value);

 private:
  plat::medialibrary::MediaLibrary* library_;
};
