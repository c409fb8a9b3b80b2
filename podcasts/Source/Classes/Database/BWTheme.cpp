#include "podcasts/Source/Classes/Database/BWTheme.h"

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using plat::Value;
using plat::ValueRef;

namespace {

ValueRef colorData(const plat::image::Color& c) {
  auto list = Value::array({Value::float64(c.red), Value::float64(c.green), Value::float64(c.blue), Value::float64(c.alpha)});
  std::vector<uint8_t> bytes;
  plat::plist::encode(*list, plat::plist::Format::Binary, bytes);
  return Value::data(std::move(bytes));
}

plat::image::Color colorFromData(const ValueRef& data) {
  plat::image::Color c;
  if (!data || !data->is(plat::Kind::Data)) return c;
  ValueRef list = plat::plist::decode(data->bytes().data(), data->bytes().size());
  if (!list || !list->is(plat::Kind::Array) || list->size() != 4) return c;
  double* parts[] = {&c.red, &c.green, &c.blue, &c.alpha};
  for (size_t i = 0; i < 4; ++i) list->elements()[i]->numberAs(*parts[i]);
  return c;
}

}  // namespace

bool BWTheme::createOrUpdateTheme(const BWColorTheme& theme, const std::string& uuid, Context& ctx) {
  if (BWTheme stored = themeForUuid(ctx, uuid)) {
    if (stored.convertToColorTheme().isEqual(theme)) return false;
    stored.populateWithColorTheme(theme);
    return true;
  }
  insertNewTheme(theme, uuid, ctx);
  return true;
}

BWTheme BWTheme::insertNewTheme(const BWColorTheme& theme, const std::string& uuid, Context& ctx) {
  ObjectRef inserted = insertObject(ctx, kEntityName);
  BWTheme t(inserted);
  t.setString("uuid", uuid);
  t.populateWithColorTheme(theme);
  return t;
}

BWColorTheme BWTheme::convertToColorTheme() const {
  BWColorTheme theme;
  theme.backgroundColor = colorFromData(value("backgroundColor"));
  theme.primaryTextColor = colorFromData(value("primaryTextColor"));
  theme.secondaryTextColor = colorFromData(value("secondaryTextColor"));
  theme.isBackgroundLight = boolean("isBackgroundLight");
  return theme;
}

void BWTheme::populateWithColorTheme(const BWColorTheme& theme) const {
  setValue("backgroundColor", colorData(theme.backgroundColor));
  setValue("primaryTextColor", colorData(theme.primaryTextColor));
  setValue("secondaryTextColor", colorData(theme.secondaryTextColor));
  setBoolean("isBackgroundLight", theme.isBackgroundLight);
}

BWTheme BWTheme::themeForUuid(Context& ctx, const std::string& uuid) {
  plat::objectgraph::FetchRequest r(kEntityName);
  r.predicate = PredicateBWAdditions::format("uuid = %@", {uuid});
  r.returnsObjectsAsFaults = false;
  auto objects = ctx.fetchObjects(r);
  if (!objects.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(objects.status()), true);
  if (objects->size() > 1) RW_LOG("WARNING: Duplicate themes for %@ (%ld)", uuid, static_cast<long>(objects->size()));
  return objects->empty() ? BWTheme() : BWTheme(objects->front());
}

std::optional<BWColorTheme> BWTheme::colorThemeForUuid(Context& ctx, const std::string& uuid) {
  BWTheme t = themeForUuid(ctx, uuid);
  if (!t) return std::nullopt;
  return t.convertToColorTheme();
}
