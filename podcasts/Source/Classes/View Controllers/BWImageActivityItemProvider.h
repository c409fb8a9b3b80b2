// BWImageActivityItemProvider: the image a share item gives for an activity:
// for Twitter and any activity but the pasteboard, Facebook, messages and
// Dropbeam.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWShareUtilDataSource.h"

class BWImageActivityItemProvider {
 public:
  explicit BWImageActivityItemProvider(std::shared_ptr<BWShareUtilDataSource> dataSource)
      : dataSource_(std::move(dataSource)) {}
  const std::shared_ptr<BWShareUtilDataSource>& dataSource() const { return dataSource_; }
  void setDataSource(std::shared_ptr<BWShareUtilDataSource> dataSource) { dataSource_ = std::move(dataSource); }

  plat::image::ImageRef placeholderItem() const { return dataSource_ ? dataSource_->shareImage : nullptr; }
  plat::image::ImageRef itemForActivityType(const std::string& activityType) const;

 private:
  std::shared_ptr<BWShareUtilDataSource> dataSource_;
};
