// BWDropbeamActivityItemSource: the address a share item gives, to the
// nearby-device file-sharing activity (Dropbeam) only, with the share image
// as its thumbnail.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWShareUtilDataSource.h"

class BWDropbeamActivityItemSource {
 public:
  explicit BWDropbeamActivityItemSource(std::shared_ptr<BWShareUtilDataSource> dataSource)
      : dataSource_(std::move(dataSource)) {}
  const std::shared_ptr<BWShareUtilDataSource>& dataSource() const { return dataSource_; }
  void setDataSource(std::shared_ptr<BWShareUtilDataSource> dataSource) { dataSource_ = std::move(dataSource); }

  std::string placeholderItem() const { return dataSource_ ? dataSource_->shareURL : std::string(); }
  std::optional<std::string> itemForActivityType(const std::string& activityType) const;
  plat::image::ImageRef thumbnailImageForActivityType(const std::string& activityType) const;

 private:
  std::shared_ptr<BWShareUtilDataSource> dataSource_;
};
