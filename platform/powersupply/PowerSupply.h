// plat::PowerSupply: the machine's power sources (batteries and external
// power), read from the kernel's power-supply class folder
// <root>/sys/class/power_supply (plat::paths::map), so that tests and the
// simulated device use a tree of plain files under their root.
//
// Entries: each sub-folder is one supply; its "type" file says what it is
// ("Battery", "Mains", "USB", ...). batteries() lists the folders whose type
// is "Battery", in name order.
//
// copyProperties(battery) gives a dictionary of typed values:
//   "CurrentCapacity"   int32   from "capacity" (percent; then "MaxCapacity"
//   "MaxCapacity"       int32   is 100), else charge_now/charge_full, else
//                               energy_now/energy_full (each when readable)
//   "ExternalConnected" bool    any non-battery supply reports online 1; with
//                               no such supply, the battery's status is
//                               "Charging", "Full" or "Not charging"
//   "FullyCharged"      bool    the battery's status is "Full"
//   "Name", "Status"    string  the folder name and status text, when present
// A key whose files are missing or unreadable is left out; numbers that are
// not decimal integers in range are left out. nullopt when the battery
// folder cannot be read at all.
//
// Watch: the callback runs on the main thread (plat::RunLoop::main()) after
// a change of the tree (files written or replaced under the folder, seen
// through inotify) or a kernel power-supply event (uevent netlink, for a
// real tree); several changes may give one call. Destroying the watch ends
// it (exactly, when done on the main thread).
//
//   auto names = plat::PowerSupply::batteries();
//   auto watch = plat::PowerSupply::Watch::create([] { refresh(); });
//   if (auto props = plat::PowerSupply::copyProperties(names[0])) ...
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"

namespace plat {

class RunLoopFdWatch;

class PowerSupply {
 public:
  PowerSupply() = delete;

  // The folder that holds the supplies: map("/sys/class/power_supply").
  static std::string folder();
  static std::vector<std::string> batteries();
  static std::optional<ValueRef> copyProperties(const std::string& battery);

  // The first line of an attribute file's bytes, without its line end and
  // trailing blanks; and a decimal integer attribute (nullopt unless the whole
  // line is one, in range).
  static std::string firstLine(std::string_view bytes);
  static std::optional<int64_t> parseInteger(std::string_view bytes);

  class Watch {
   public:
    // Null when neither inotify nor the kernel event socket can be used (nor
    // waited on by the main loop).
    static std::unique_ptr<Watch> create(std::function<void()> callback);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    Watch() = default;
    void rewatchTree();
    void onInotify();
    void onUevent();

    std::function<void()> callback_;
    std::string folder_;
    int inotifyFd_ = -1;
    int ueventFd_ = -1;
    std::shared_ptr<RunLoopFdWatch> inotifyWatch_;
    std::shared_ptr<RunLoopFdWatch> ueventWatch_;
  };
};

}  // namespace plat
