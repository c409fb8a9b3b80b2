/*
 * Builds the messages' printable form from class name, address and dictionary text, or {} if
 * writing fails.
 */
#include "geofixd/External/QLS/QLSMessage.h"

#include <cstdio>

#include "platform/json/Json.h"

std::string QLSMessage::description() const {
  char head[64];
  std::snprintf(head, sizeof(head), "<%s: %p> ", className(), static_cast<const void*>(this));
  std::string text;
  if (!plat::json::write(*dictionaryRepresentation(), text)) text = "{}";
  return head + text;
}
