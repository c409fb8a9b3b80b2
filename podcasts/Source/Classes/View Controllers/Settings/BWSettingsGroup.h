// BWSettingsGroup: a titled section of settings with an optional footer.
// Its rows are fixed, or made on demand by its handler: the first read
// calls the handler and keeps what it answers until the rows are cleared
// (setGroupSettings with none), when the next read calls it anew. Each
// setting handed out has this group as its group.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"

class BWSettingsGroup : public std::enable_shared_from_this<BWSettingsGroup> {
 public:
  using Settings = std::vector<std::shared_ptr<BWSetting>>;
  using SettingsHandler = std::function<Settings()>;

  static std::shared_ptr<BWSettingsGroup> groupWithTitle(std::string title, std::string footerText, Settings settings);
  static std::shared_ptr<BWSettingsGroup> groupWithTitle(std::string title, std::string footerText,
                                                         SettingsHandler handler);

  const std::string& groupTitle() const { return title_; }
  void setGroupTitle(std::string title) { title_ = std::move(title); }
  const std::string& groupFooter() const { return footer_; }
  void setGroupFooter(std::string footer) { footer_ = std::move(footer); }
  const Settings& groupSettings();
  void setGroupSettings(Settings settings);
  const SettingsHandler& settingsHandler() const { return handler_; }
  void setSettingsHandler(SettingsHandler handler) { handler_ = std::move(handler); }

 private:
  void adopt();

  std::string title_, footer_;
  Settings settings_;
  SettingsHandler handler_;
};
