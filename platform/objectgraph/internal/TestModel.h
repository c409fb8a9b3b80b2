// Internal, for tests and benchmarks: a small library-like model (podcasts,
// episodes, stations, categories) built as a plist value, and a helper that
// writes it to a real model file; a reader of a store file's rows.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/objectgraph/ObjectModel.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace plat::objectgraph::testing {

// Builds one attribute entry of the model plist. The "default" key is written only when a value is
// given, so an attribute without a default differs from one whose default is 0 or false.
inline ValueRef attribute(const std::string& name, const std::string& type, ValueRef def = nullptr) {
  ValueRef a = Value::dictionary();
  a->setEntry("name", Value::string(name));
  a->setEntry("type", Value::string(type));
  if (def) a->setEntry("default", def);
  return a;
}

// Builds one side of a relationship; the other side is a separate entry in the destination entity,
// and the two must name each other. An empty `inverse` leaves the key out altogether, which is how
// a one-sided relationship is declared.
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
  // Each name becomes an index of its own with a single column: {"uuid", "podcastUuid"} gives
  // [["uuid"], ["podcastUuid"]], not one index over both. The order matters, since the store names
  // indexes by their position.
  for (const auto& k : indexed) idx->append(Value::array({Value::string(k)}));
  e->setEntry("indexes", idx);
  return e;
}

// version 2 (the default) is the current form; version 1 lacks
// "BWPodcast.author", the "BWCategory" and "BWPlaylistSettings" entities and
// the relationships to them, between podcasts and themes (one to one) and
// from playlists to deleted episodes (no inverse),
// and has "BWPodcast.legacyRank".
inline ValueRef libraryModel(int version = 2) {
  std::vector<ValueRef> podcastAttrs = {attribute("uuid", "string"), attribute("title", "string"),
                                        attribute("flags", "integer64", Value::int64(0)),
                                        attribute("sortOrder", "integer32"), attribute("rating", "double"),
                                        attribute("subscribed", "boolean", Value::boolean(true)),
                                        attribute("updated", "date")};
  std::vector<ValueRef> podcastRels = {relationship("episodes", "BWEpisode", "podcast", true, "cascade")};
  // The two forms differ so that moving a store from 1 to 2 adds columns to an existing table and
  // also drops one, legacyRank.
  if (version >= 2) {
    podcastAttrs.push_back(attribute("author", "string"));
    podcastRels.push_back(relationship("categories", "BWCategory", "podcasts", true));
    // Both sides are to-one, so the podcast and the theme table each hold an INTEGER column for
    // it.
    podcastRels.push_back(relationship("theme", "BWTheme", "podcast", false));
  } else {
    podcastAttrs.push_back(attribute("legacyRank", "integer32"));
  }
  // The last argument makes the episodes of a playlist ordered, while the inverse, playlists on
  // BWEpisode, is to-many and unordered.
  std::vector<ValueRef> playlistRels = {relationship("episodes", "BWEpisode", "playlists", true, "nullify", true)};
  std::vector<ValueRef> themeRels;
  if (version >= 2) {
    // The inverse here is to-one, so this covers a relationship that is ordered without being
    // many-to-many.
    playlistRels.push_back(relationship("settings", "BWPlaylistSettings", "playlist", true, "cascade", true));
    // No inverse: a deleted episode is not reached through its own side.
    playlistRels.push_back(relationship("deletedEpisodes", "BWEpisode", "", true, "nullify", true));
    // The inverse of the podcast's theme, added under the same version check, so that neither form
    // has only one half of the pair.
    themeRels.push_back(relationship("podcast", "BWPodcast", "theme", false));
  }
  std::vector<ValueRef> entities = {
      entity("BWPodcast", podcastAttrs, podcastRels, {"uuid"}),
      entity("BWEpisode",
             {attribute("uuid", "string"), attribute("title", "string"), attribute("podcastUuid", "string"),
              attribute("playState", "integer16", Value::int16(2)), attribute("duration", "double"),
              attribute("pubDate", "date"), attribute("artwork", "binary")},
             {relationship("podcast", "BWPodcast", "episodes", false), relationship("playlists", "BWPlaylist", "episodes", true)},
             {"uuid", "podcastUuid"}),
      entity("BWPlaylist", {attribute("uuid", "string"), attribute("title", "string")}, playlistRels, {"uuid"}),
      entity("BWTheme", {attribute("uuid", "string"), attribute("color", "string")}, themeRels),
  };
  // These entities are the destinations of the version 2 relationships above; the conditions have
  // to agree, or a relationship would name an entity the model lacks.
  if (version >= 2) {
    entities.push_back(entity("BWCategory", {attribute("uuid", "string"), attribute("name", "string")},
                              {relationship("podcasts", "BWPodcast", "categories", true)}));
    entities.push_back(entity("BWPlaylistSettings", {attribute("uuid", "string"), attribute("title", "string")},
                              {relationship("playlist", "BWPlaylist", "settings", false)}));
  }
  ValueRef root = Value::dictionary();
  root->setEntry("name", Value::string("TestLibrary"));
  // The number is stored as given, while the shape depends only on whether it is at least 2:
  // libraryModel(3) has the entities of version 2 under version number 3.
  root->setEntry("version", Value::int64(version));
  root->setEntry("entities", Value::array(std::move(entities)));
  return root;
}

// Goes through a file at `path`, which it overwrites and leaves in place, so that the model is
// loaded by ObjectModel::readFile and not assembled in memory. Returns null when the file does not
// read back as a model.
inline std::shared_ptr<const ObjectModel> writeAndReadModel(const std::string& path, int version = 2) {
  std::vector<uint8_t> bytes;
  plist::encode(*libraryModel(version), plist::Format::Xml, bytes);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  auto model = ObjectModel::readFile(path);
  return model.ok() ? *model : nullptr;
}

// The first column of every row of `sql`, joined with ",", read over a
// connection of its own ("NULL" for NULL).
inline std::string queryOne(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out;
  // A statement that does not compile gives the same empty string as a query without rows.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    // Three rows holding a, NULL and c come out as "a,NULL,c"; a text value of NULL would look the
    // same as a missing one.
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += ",";
      const unsigned char* t = sqlite3_column_text(st, 0);
      out += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
  }
  // The statement has to be finalized before the connection is closed, since sqlite3_close refuses
  // while one is open. After a failed prepare `st` is null, and finalizing null does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace plat::objectgraph::testing
