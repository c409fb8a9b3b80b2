// SqliteDatabase_Helper: maintenance of the consolidated database of older
// releases ("/var/root/Library/Caches/geofixd/consolidated.db", under the
// platform root).
//
// - performIntegrityCheck: a corrupt or unopenable file is deleted with its
//   journal and the process ends through the assertion path, so that the
//   launcher restarts it clean; a sound or not yet creatable file is left.
// - dropObsoleteTablesFromConsolidatedDatabase: drops the tables no release
//   uses any more, resets the fences' last status and compacts the file.
// Called from the daemon core's migration; any thread, one call at a time.
//
//   SqliteDatabase_Helper_performIntegrityCheck();
//   SqliteDatabase_Helper_dropObsoleteTablesFromConsolidatedDatabase();
#pragma once

#include <string>

std::string SqliteDatabase_Helper_consolidatedDatabasePath();
void SqliteDatabase_Helper_performIntegrityCheck();
void SqliteDatabase_Helper_recoverFromCorruptionIfNecessary(const std::string& path, bool readOnly);
void SqliteDatabase_Helper_dropObsoleteTablesFromConsolidatedDatabase();
