// BWFeedUpdateProcessor: updates the feeds of podcasts as they fall due (not
// hidden, their update interval passed; the predicate is rebuilt hourly),
// unless the device is in low power mode ("LowPowerMode" of the radio
// preferences, the simulated device's setting); when that mode ends, every
// podcast due at that moment is handed over at once.
#pragma once

#include <memory>
#include <vector>

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

namespace plat {
class WatchedFile;
}

class BWFeedUpdateProcessor : public BWProcessorOf<BWFeedUpdateProcessor> {
 public:
  static constexpr const char* kRadioPreferencesPath = "/Library/Preferences/SystemConfiguration/com.zarvo.radios.plist";

  std::string entityName() const override;
  PredicateRef predicate() const override;
  double updatePredicateDuration() const override { return 3600; }
  void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds) override;
  void start() override;

  void checkAutoDownloadsForUuids(const std::vector<std::string>& uuids);
  static bool _isLPMEnabled();
  void _lpmDidChange();
  void _reCheck();

 private:
  friend class BWSingleton;
  BWFeedUpdateProcessor();
  ~BWFeedUpdateProcessor() override;
  std::mutex powerMutex_;
  bool lowPower_ = false;
  std::unique_ptr<plat::WatchedFile> powerFile_;
};
