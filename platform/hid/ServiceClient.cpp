/*
 * Keeps a service's properties in one dictionary behind a mutex, shared by clients and the
 * backend. A client's setProperty stores a deep copy, logs it and then calls the change handler;
 * the backend's updateProperty writes to the same dictionary with neither log nor handler.
 */
#include "platform/hid/ServiceClient.h"

namespace plat::hid {

ServiceClient::ServiceClient(uint64_t registryId, ValueRef properties)
    : registryId_(registryId), properties_(properties ? properties->deepCopy() : Value::dictionary()) {
  if (!properties_->is(Kind::Dictionary)) properties_ = Value::dictionary();
  // Read once, here: a later set of either key changes the dictionary but not usagePage() or
  // usage(), which is why those need no lock.
  if (ValueRef v = properties_->entry("PrimaryUsagePage"); !v || !v->numberAs(usagePage_)) usagePage_ = -1;
  if (ValueRef v = properties_->entry("PrimaryUsage"); !v || !v->numberAs(usage_)) usage_ = -1;
}

ValueRef ServiceClient::copyProperty(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ValueRef v = properties_->entry(key);
  return v ? v->deepCopy() : nullptr;
}

bool ServiceClient::setProperty(std::string_view key, ValueRef value) {
  std::function<void(const std::string&)> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value || refuse_) return false;
    ValueRef stored = value->deepCopy();
    properties_->setEntry(key, stored);
    sets_.emplace_back(std::string(key), stored);
    // Copied so that it can run after the lock is released; the mutex is not recursive, so a
    // handler calling copyProperty() under it would deadlock.
    changed = changed_;
  }
  if (changed) changed(std::string(key));
  return true;
}

bool ServiceClient::matches(const ValueRef& match) const {
  if (!match || !match->is(Kind::Dictionary)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty dictionary matches every service, since it has no entry that could fail.
  for (const auto& [key, wanted] : match->entries()) {
    ValueRef have = properties_->entry(key);
    if (!have || !wanted || !have->equals(*wanted)) return false;
  }
  return true;
}

void ServiceClient::setChangeHandler(std::function<void(const std::string& key)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_ = std::move(handler);
}

void ServiceClient::updateProperty(std::string_view key, ValueRef value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value) properties_->setEntry(key, std::move(value));
}

std::vector<std::pair<std::string, ValueRef>> ServiceClient::propertiesSetForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sets_;
}

void ServiceClient::refusePropertiesForTesting(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

}  // namespace plat::hid
