/*
 * Keeps one activity's texts, user information and flags behind a single mutex, so each call is
 * atomic by itself but a sequence of calls is not. Only changes to the user information raise the
 * needs-save mark; the texts and the eligibility flags leave it alone. The mark stays up until
 * setNeedsSave(false) clears it.
 */
#include "platform/activity/UserActivity.h"

namespace plat::activity {

UserActivity::UserActivity(std::string activityType)
    : activityType_(std::move(activityType)), userInfo_(Value::dictionary()) {}

std::optional<std::string> UserActivity::title() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return title_;
}

// Passing nullopt removes the title. The needs-save mark does not change here, so a caller who
// wants a new text saved must set it.
void UserActivity::setTitle(std::optional<std::string> title) {
  std::lock_guard<std::mutex> lock(mutex_);
  title_ = std::move(title);
}

std::optional<std::string> UserActivity::subtitle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subtitle_;
}

void UserActivity::setSubtitle(std::optional<std::string> subtitle) {
  std::lock_guard<std::mutex> lock(mutex_);
  subtitle_ = std::move(subtitle);
}

std::string UserActivity::contentAction() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return contentAction_;
}

void UserActivity::setContentAction(std::string action) {
  std::lock_guard<std::mutex> lock(mutex_);
  contentAction_ = std::move(action);
}

ValueRef UserActivity::userInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied under the lock, so a caller can add entries to the result without changing the
  // activity.
  return userInfo_->copy();
}

// A key that is not there gives a null reference, so test the result before using it.
ValueRef UserActivity::userInfoEntry(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userInfo_->entry(key);
}

void UserActivity::addUserInfoEntry(const std::string& key, ValueRef value) {
  std::lock_guard<std::mutex> lock(mutex_);
  userInfo_->setEntry(key, std::move(value));
  needsSave_ = true;
}

void UserActivity::setUserInfo(ValueRef dictionary) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null or any other kind of value becomes an empty dictionary, so userInfo_ is never null and
  // the other methods use it unchecked.
  userInfo_ = dictionary && dictionary->is(Kind::Dictionary) ? dictionary->copy() : Value::dictionary();
  // Raised even when the argument was not a dictionary, since the old entries are gone then too.
  needsSave_ = true;
}

bool UserActivity::needsSave() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return needsSave_;
}

void UserActivity::setNeedsSave(bool needsSave) {
  std::lock_guard<std::mutex> lock(mutex_);
  needsSave_ = needsSave;
}

bool UserActivity::isEligibleForHandoff() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eligibleForHandoff_;
}

void UserActivity::setEligibleForHandoff(bool eligible) {
  std::lock_guard<std::mutex> lock(mutex_);
  eligibleForHandoff_ = eligible;
}

bool UserActivity::isEligibleForSearch() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eligibleForSearch_;
}

void UserActivity::setEligibleForSearch(bool eligible) {
  std::lock_guard<std::mutex> lock(mutex_);
  eligibleForSearch_ = eligible;
}

bool UserActivity::isEligibleForPublicIndexing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eligibleForPublicIndexing_;
}

void UserActivity::setEligibleForPublicIndexing(bool eligible) {
  std::lock_guard<std::mutex> lock(mutex_);
  eligibleForPublicIndexing_ = eligible;
}

}  // namespace plat::activity
