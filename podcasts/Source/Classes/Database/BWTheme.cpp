/*
 * Keeps a colour theme per uuid in the object graph, each colour held as a binary property list of
 * its components. createOrUpdateTheme looks the uuid up, compares the decoded colours with the new
 * ones, then overwrites, inserts or leaves the record alone. Reading decodes the three colours
 * together, so one bad colour makes the whole theme unreadable. Nothing here calls save on the
 * context.
 */
#include "podcasts/Source/Classes/Database/BWTheme.h"

#include <cmath>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using plat::Value;
using plat::ValueRef;

namespace {

// The order red, green, blue, alpha is the stored format: colorFromData reads by position, so
// reordering here would silently swap channels in themes already stored.
ValueRef colorData(const plat::image::Color& c) {
  auto list = Value::array({Value::float64(c.red), Value::float64(c.green), Value::float64(c.blue), Value::float64(c.alpha)});
  std::vector<uint8_t> bytes;
  plat::plist::encode(*list, plat::plist::Format::Binary, bytes);
  return Value::data(std::move(bytes));
}

// A colour as stored, or none when the bytes are not a list of four finite
// numbers (a damaged or foreign value).
std::optional<plat::image::Color> colorFromData(const ValueRef& data) {
  if (!data || !data->is(plat::Kind::Data)) return std::nullopt;
  ValueRef list = plat::plist::decode(data->bytes().data(), data->bytes().size());
  if (!list || !list->is(plat::Kind::Array) || list->size() != 4) return std::nullopt;
  plat::image::Color c;
  double* parts[] = {&c.red, &c.green, &c.blue, &c.alpha};
  for (size_t i = 0; i < 4; ++i) {
    const ValueRef& part = list->elements()[i];
    if (!part->is(plat::Kind::Number)) return std::nullopt;
    part->numberAs(*parts[i]);
    // Being a number is not enough, since a binary property list can carry NaN or infinity as a
    // real.
    if (!std::isfinite(*parts[i])) return std::nullopt;
  }
  return c;
}

}  // namespace

// True when a record was inserted or rewritten, false when the stored theme already equals the new
// one and is left untouched.
bool BWTheme::createOrUpdateTheme(const BWColorTheme& theme, const std::string& uuid, Context& ctx) {
  if (BWTheme stored = themeForUuid(ctx, uuid)) {
    // A stored theme that cannot be read is replaced like one that differs.
    if (auto current = stored.readColorTheme(); current && current->isEqual(theme)) return false;
    stored.populateWithColorTheme(theme);
    return true;
  }
  insertNewTheme(theme, uuid, ctx);
  return true;
}

// Does not look for a record with the same uuid; createOrUpdateTheme does that first, which avoids
// duplicates.
BWTheme BWTheme::insertNewTheme(const BWColorTheme& theme, const std::string& uuid, Context& ctx) {
  ObjectRef inserted = insertObject(ctx, kEntityName);
  BWTheme t(inserted);
  t.setString("uuid", uuid);
  t.populateWithColorTheme(theme);
  return t;
}

// All three colours or nothing: a theme stored with an unset colour also reads back as nullopt.
std::optional<BWColorTheme> BWTheme::readColorTheme() const {
  auto background = colorFromData(value("backgroundColor"));
  auto primary = colorFromData(value("primaryTextColor"));
  auto secondary = colorFromData(value("secondaryTextColor"));
  if (!background || !primary || !secondary) return std::nullopt;
  BWColorTheme theme;
  theme.backgroundColor = *background;
  theme.primaryTextColor = *primary;
  theme.secondaryTextColor = *secondary;
  theme.isBackgroundLight = boolean("isBackgroundLight");
  return theme;
}

// An unreadable theme becomes a default-constructed one; use readColorTheme where the difference
// matters.
BWColorTheme BWTheme::convertToColorTheme() const { return readColorTheme().value_or(BWColorTheme{}); }

void BWTheme::populateWithColorTheme(const BWColorTheme& theme) const {
  // An unset colour is written as null, so the previous theme's colour does not linger in a reused
  // record.
  setValue("backgroundColor", theme.backgroundColor ? colorData(*theme.backgroundColor) : nullptr);
  setValue("primaryTextColor", theme.primaryTextColor ? colorData(*theme.primaryTextColor) : nullptr);
  setValue("secondaryTextColor", theme.secondaryTextColor ? colorData(*theme.secondaryTextColor) : nullptr);
  setBoolean("isBackgroundLight", theme.isBackgroundLight);
}

BWTheme BWTheme::themeForUuid(Context& ctx, const std::string& uuid) {
  plat::objectgraph::FetchRequest r(kEntityName);
  r.predicate = PredicateBWAdditions::format("uuid = %@", {uuid});
  r.returnsObjectsAsFaults = false;
  auto objects = ctx.fetchObjects(r);
  if (!objects.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(objects.status()), true);
  if (objects->size() > 1) RW_LOG("WARNING: Duplicate themes for %@ (%ld)", uuid, static_cast<long>(objects->size()));
  // No match gives an empty BWTheme, which callers test as false. Among duplicates the first
  // fetched wins, and the request sets no sort order.
  return objects->empty() ? BWTheme() : BWTheme(objects->front());
}

std::optional<BWColorTheme> BWTheme::colorThemeForUuid(Context& ctx, const std::string& uuid) {
  BWTheme t = themeForUuid(ctx, uuid);
  if (!t) return std::nullopt;
  // Unreadable colours are no theme: the artwork is analysed again and the
  // stored theme replaced, rather than every text drawn in one default colour.
  auto theme = t.readColorTheme();
  if (!theme) RW_LOG("Unreadable theme for %@", uuid);
  return theme;
}
