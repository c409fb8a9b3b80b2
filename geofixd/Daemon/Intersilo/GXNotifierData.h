// GXNotifierData: the shared carrier of one raw payload of the notifier
// machinery: the data of one publication, or the registration information of
// one registration, together with the callback that frees it.
//
// Contract:
// - Whoever makes one puts a fresh heap copy of the payload into `data` and a
//   `destructor` that frees exactly that copy (createWithCopy instead keeps
//   the copy in the object itself, freed with it).
// - Ownership is shared (std::shared_ptr): the sender until its send has been
//   made, each queued cross-silo call, the receiver while it runs. When the
//   last reference goes, `destructor` runs once (if set), in whatever thread
//   released it; the `data` field itself frees nothing.
// - One publication makes one object that all its deliveries share, so
//   receivers treat the payload as read-only and copy what they keep beyond
//   their callback.
// - Not synchronised: set the fields before the object is shared.
//
//   auto info = GXNotifierData::createWithCopy(regInfo);   // heap copy + delete
//   proxy->async(&GXNotifierServiceProtocol::registerForNotificationRegistrationInfo, ..., info);
//   const auto& back = *static_cast<const RegInfo*>(info->data());
#pragma once

#include <functional>
#include <memory>

class GXNotifierData {
 public:
  using Destructor = std::function<void()>;

  // Stores the pointer and a copy of the callback.
  static std::shared_ptr<GXNotifierData> create(void* data, Destructor destructor);

  // A heap copy of `value`, freed with the object. The copy shares the
  // object's allocation (a publication costs one, not three), so it needs no
  // destructor callback.
  template <typename T>
  static std::shared_ptr<GXNotifierData> createWithCopy(const T& value) {
    struct Holding final : GXNotifierData {
      explicit Holding(const T& v) : GXNotifierData(nullptr, nullptr), value(v) { setData(&value); }
      T value;
    };
    return std::make_shared<Holding>(value);
  }

  GXNotifierData(void* data, Destructor destructor);
  // Runs `destructor` if it is set.
  ~GXNotifierData();
  GXNotifierData(const GXNotifierData&) = delete;
  GXNotifierData& operator=(const GXNotifierData&) = delete;

  void* data() const { return data_; }
  void setData(void* data) { data_ = data; }
  const Destructor& destructor() const { return destructor_; }
  void setDestructor(Destructor destructor) { destructor_ = std::move(destructor); }

 private:
  void* data_;
  Destructor destructor_;
};
