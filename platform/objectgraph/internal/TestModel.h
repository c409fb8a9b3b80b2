// Internal, for tests and benchmarks: a small library-like model (podcasts,
// episodes, stations, categories) built as a plist value, and a helper that
// writes it to a real model file.
#pragma once

#include <string>
#include <vector>

#include "platform/objectgraph/ObjectModel.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace plat::objectgraph::testing {

inline ValueRef attribute(const std::string& name, const std::string& type, ValueRef def = nullptr) {
  ValueRef a = Value::dictionary();
  a->setEntry("name", Value::string(name));
  a->setEntry("type", Value::string(type));
  if (def) a->setEntry("default", def);
  return a;
}

inline ValueRef relationship(const std::string& name, const std::string& dest, const std::string& inverse, bool toMany,
                             const std::string& rule = "nullify", bool ordered = false) {
  ValueRef r = Value::dictionary();
  r->setEntry("name", Value::string(name));
  r->setEntry("destination", Value::string(dest));
  if (!inverse.empty()) r->setEntry("inverse", Value::string(inverse));
  r->setEntry("toMany", Value::boolean(toMany));
  r->setEntry("ordered", Value::boolean(ordered));
  r->setEntry("deleteRule", Value::string(rule));
  return r;
}

inline ValueRef entity(const std::string& name, std::vector<ValueRef> attrs, std::vector<ValueRef> rels = {},
                       std::vector<std::string> indexed = {}) {
  ValueRef e = Value::dictionary();
  e->setEntry("name", Value::string(name));
  e->setEntry("attributes", Value::array(std::move(attrs)));
  e->setEntry("relationships", Value::array(std::move(rels)));
  ValueRef idx = Value::array();
  for (const auto& k : indexed) idx->append(Value::array({Value::string(k)}));
  e->setEntry("indexes", idx);
  return e;
}

// version 2 (the default) is the current form; version 1 lacks
// "BWPodcast.author" and the "BWCategory" entity, and has "BWPodcast.legacyRank".
inline ValueRef libraryModel(int version = 2) {
  std::vector<ValueRef> podcastAttrs = {attribute("uuid", "string"), attribute("title", "string"),
                                        attribute("flags", "integer64", Value::int64(0)),
                                        attribute("sortOrder", "integer32"), attribute("rating", "double"),
                                        attribute("subscribed", "boolean", Value::boolean(true)),
                                        attribute("updated", "date")};
  std::vector<ValueRef> podcastRels = {relationship("episodes", "BWEpisode", "podcast", true, "cascade")};
  if (version >= 2) {
    podcastAttrs.push_back(attribute("author", "string"));
    podcastRels.push_back(relationship("categories", "BWCategory", "podcasts", true));
  } else {
    podcastAttrs.push_back(attribute("legacyRank", "integer32"));
  }
  std::vector<ValueRef> entities = {
      entity("BWPodcast", podcastAttrs, podcastRels, {"uuid"}),
      entity("BWEpisode",
             {attribute("uuid", "string"), attribute("title", "string"), attribute("podcastUuid", "string"),
              attribute("playState", "integer16", Value::int16(2)), attribute("duration", "double"),
              attribute("pubDate", "date"), attribute("artwork", "binary")},
             {relationship("podcast", "BWPodcast", "episodes", false), relationship("playlists", "BWPlaylist", "episodes", true)},
             {"uuid", "podcastUuid"}),
      entity("BWPlaylist", {attribute("uuid", "string"), attribute("title", "string")},
             {relationship("episodes", "BWEpisode", "playlists", true, "nullify", true)}, {"uuid"}),
      entity("BWTheme", {attribute("uuid", "string"), attribute("color", "string")}),
  };
  if (version >= 2) {
    entities.push_back(entity("BWCategory", {attribute("uuid", "string"), attribute("name", "string")},
                              {relationship("podcasts", "BWPodcast", "categories", true)}));
  }
  ValueRef root = Value::dictionary();
  root->setEntry("name", Value::string("TestLibrary"));
  root->setEntry("version", Value::int64(version));
  root->setEntry("entities", Value::array(std::move(entities)));
  return root;
}

inline std::shared_ptr<const ObjectModel> writeAndReadModel(const std::string& path, int version = 2) {
  std::vector<uint8_t> bytes;
  plist::encode(*libraryModel(version), plist::Format::Xml, bytes);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  auto model = ObjectModel::readFile(path);
  return model.ok() ? *model : nullptr;
}

}  // namespace plat::objectgraph::testing
