// BWOptionsDescription: the choices of an option setting: index i of the
// long titles (the picker's rows), the short titles (the settings row) and
// the value set (what is stored) is one choice. The optional callbacks give
// the picker's footer and header for the current value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BWOptionsDescription {
 public:
  // The not-found index (the largest signed integer).
  static constexpr uint64_t kNotFound = INT64_MAX;
  using TextCallback = std::function<std::string(uint64_t value)>;

  static std::shared_ptr<BWOptionsDescription> optionsWithLongTitles(std::vector<std::string> longTitles,
                                                                     std::vector<std::string> shortTitles,
                                                                     std::vector<uint64_t> valueList,
                                                                     TextCallback footerTextCallback = {},
                                                                     TextCallback headerTextCallback = {});

  const std::vector<std::string>& longTitles() const { return longTitles_; }
  void setLongTitles(std::vector<std::string> titles) { longTitles_ = std::move(titles); }
  const std::vector<std::string>& shortTitles() const { return shortTitles_; }
  void setShortTitles(std::vector<std::string> titles) { shortTitles_ = std::move(titles); }
  const std::vector<uint64_t>& valueSet() const { return valueSet_; }
  void setValueSet(std::vector<uint64_t> values);
  const TextCallback& footerCallback() const { return footer_; }
  void setFooterCallback(TextCallback callback) { footer_ = std::move(callback); }
  const TextCallback& headerCallback() const { return header_; }
  void setHeaderCallback(TextCallback callback) { header_ = std::move(callback); }

  uint64_t indexForValue(uint64_t value) const;
  // The index must be in range.
  uint64_t valueForIndex(uint64_t index) const { return valueSet_.at(index); }

 private:
  std::vector<std::string> longTitles_, shortTitles_;
  std::vector<uint64_t> valueSet_;
  TextCallback footer_, header_;
};
