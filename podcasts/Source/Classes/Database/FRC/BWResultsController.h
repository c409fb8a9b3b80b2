// BWResultsController: the data source behind a list screen: ordered rows by
// index path (section, row), and one delegate told how they changed.
//
// Every batch is will-change, zero or more object changes, did-change, sent
// synchronously on the thread that made the change; a delegate reads rows
// from did-change on. Change kinds are the platform controller's (1 insert,
// 2 delete, 3 move, 4 update); an absent index path is nullopt. Index
// look-ups that find nothing answer kNotFound. The delegate is held weakly.
// The base class is abstract in all but name: it answers empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchedResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsObject.h"

using BWIndexPath = plat::objectgraph::IndexPath;
using BWResultsChangeType = plat::objectgraph::ResultsChangeType;

class BWResultsController;

class BWResultsControllerDelegate {
 public:
  virtual ~BWResultsControllerDelegate() = default;
  virtual void controllerWillChangeContent(BWResultsController& controller) = 0;
  virtual void controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                         std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                         std::optional<BWIndexPath> newIndexPath) = 0;
  virtual void controllerDidChangeContent(BWResultsController& controller) = 0;
};

class BWResultsController : public std::enable_shared_from_this<BWResultsController> {
 public:
  static constexpr uint64_t kNotFound = 9223372036854775807ull;

  virtual ~BWResultsController() = default;

  virtual void reloadData() {}
  virtual BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const;
  virtual std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const;
  virtual uint64_t numberOfObjectsInSection(uint64_t section) const;
  // nullopt: absent.
  virtual std::optional<std::vector<BWResultsObject>> allObjects() const;

  // Overridden by a controller whose title follows state it is not told of.
  virtual std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  std::shared_ptr<BWResultsControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  virtual uint64_t indexOfObject(const BWResultsObject& object) const;
  virtual BWResultsObject objectAtIndex(uint64_t index) const;
  virtual uint64_t numberOfObjects() const;
  virtual bool hasObjects() const;
  // "Section: <title> (<count>)".
  std::string description() const;

 protected:
  // To the delegate, when there is one, with this controller as the sender.
  void sendWillChange();
  void sendChange(const BWResultsObject& object, std::optional<BWIndexPath> at, BWResultsChangeType type,
                  std::optional<BWIndexPath> to);
  void sendDidChange();

 private:
  std::optional<std::string> title_;
  std::weak_ptr<BWResultsControllerDelegate> delegate_;
};
