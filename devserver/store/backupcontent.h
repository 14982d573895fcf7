#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kvn::dev {

// The state files of a data folder as one document: "files" maps each JSON file's name to its
// content, "texts" each other file's name to its text. The secrets that lie protected for this
// user account (key files, second-factor secrets) stand in it in plain form, so that another
// account or machine can take the backup; the document only ever leaves sealed. False with a
// German reason.
bool CollectBackupContent(const std::string& dataDir, nlohmann::json& content, std::string& error);

// Checks the document (only the known file names, the server key present) and writes its files
// into stageDir, made fresh, with the secrets protected again for this user account. False with
// a German reason; nothing is written outside stageDir.
bool StageBackupContent(const nlohmann::json& content, const std::string& stageDir, std::string& error);

// Moves the staged files into the data folder and removes the state files the backup does not
// hold (a vault key while zero knowledge is on, an own proxy certificate). False when a move
// failed.
bool InstallStagedBackup(const std::string& stageDir, const std::string& dataDir);

}  // namespace kvn::dev
