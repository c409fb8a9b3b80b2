// BWRefreshControlDelegate: told once a list's refreshing has ended.
#pragma once

class BWRefreshControlDelegate {
 public:
  virtual ~BWRefreshControlDelegate() = default;
  virtual void didEndRefreshing() = 0;
};
