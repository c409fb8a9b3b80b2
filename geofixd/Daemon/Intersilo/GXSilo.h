// GXSilo: the execution context of a service. (Interface being filled in by
// the service framework; these names are fixed.)
#pragma once

#include <functional>
#include <memory>
#include <string>

class GXTimer;

class GXSilo : public std::enable_shared_from_this<GXSilo> {
 public:
  explicit GXSilo(std::string identifier) : identifier_(std::move(identifier)) {}
  virtual ~GXSilo() = default;
  GXSilo(const GXSilo&) = delete;
  GXSilo& operator=(const GXSilo&) = delete;

  const std::string& identifier() const { return identifier_; }

  // Stop the process unless (assertInside) or if (assertOutside) the caller
  // runs inside this silo.
  virtual void assertInside() const;
  virtual void assertOutside() const;
  virtual bool isInside() const;

  virtual void async(std::function<void()> block);
  virtual void sync(const std::function<void()>& block);
  virtual void afterIntervalAsync(double seconds, std::function<void()> block);
  virtual std::shared_ptr<GXTimer> newTimer();

  // The process-wide main silo "MainSilo", on the main thread.
  static std::shared_ptr<GXSilo> main();

 private:
  std::string identifier_;
};
