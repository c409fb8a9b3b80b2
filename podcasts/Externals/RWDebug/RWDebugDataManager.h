// RWDebugDataManager: the in-house debug framework's registry of providers
// of debug data (files a developer can pull from a device). What the
// application needs of it: providers register in order, and each hands its
// data and file name.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RWDebugDataProvider {
 public:
  virtual ~RWDebugDataProvider() = default;
  // The whole file, or nullopt when it cannot be read.
  virtual std::optional<std::string> debugData() const = 0;
  virtual std::string debugDataFileName() const = 0;
};

class RWDebugDataManager {
 public:
  static void registerDataProvider(std::shared_ptr<RWDebugDataProvider> provider);
  static std::vector<std::shared_ptr<RWDebugDataProvider>> dataProviders();
  static void removeAllDataProvidersForTesting();
};
