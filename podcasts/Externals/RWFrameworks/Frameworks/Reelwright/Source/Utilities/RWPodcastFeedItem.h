// RWPodcastFeedItem: one item (RSS) or entry (Atom) of a parsed feed.
// Unset optional fields were absent from the document or did not convert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct RWPodcastFeedItem {
  // Each member starts as its initializer says, without the whole item
  // being zeroed first as a value-initialized one would be (a parse makes
  // one per item).
  RWPodcastFeedItem() {}

  std::optional<std::string> title;
  std::optional<std::string> guid;
  std::optional<double> pubDate;  // reference seconds (since 2001-01-01 UTC)
  std::optional<std::string> itemDescription;
  std::optional<std::string> itemDescriptionSourceElement;  // "description", "summary" or "encoded"
  std::optional<std::string> author;
  std::optional<std::string> category;
  std::optional<std::string> enclosureURL;
  std::optional<std::string> enclosureParameterString;
  uint64_t byteSize = 0;
  std::optional<std::string> mimeType;
  std::optional<std::string> uti;
  double duration = 0;
  uint32_t trackNum = 0;
  bool isExplicit = false;

  // "<address> Title: <title> GUID: <guid> MIME: <type>", for logs.
  std::string description() const;
  bool operator==(const RWPodcastFeedItem&) const = default;
};
