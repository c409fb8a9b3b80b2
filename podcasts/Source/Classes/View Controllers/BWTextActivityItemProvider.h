// BWTextActivityItemProvider: the text a share item gives for an activity:
// nothing for the pasteboard, Twitter's or Facebook's own message where set,
// else the share message.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWShareUtilDataSource.h"

class BWTextActivityItemProvider {
 public:
  explicit BWTextActivityItemProvider(std::shared_ptr<BWShareUtilDataSource> dataSource)
      : dataSource_(std::move(dataSource)) {}
  const std::shared_ptr<BWShareUtilDataSource>& dataSource() const { return dataSource_; }
  void setDataSource(std::shared_ptr<BWShareUtilDataSource> dataSource) { dataSource_ = std::move(dataSource); }

  std::string placeholderItem() const { return dataSource_ ? dataSource_->shareMessage : std::string(); }
  std::optional<std::string> itemForActivityType(const std::string& activityType) const;

 private:
  std::shared_ptr<BWShareUtilDataSource> dataSource_;
};
