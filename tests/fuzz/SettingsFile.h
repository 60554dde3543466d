#pragma once

#include <string>

// What the two settings targets share.
namespace haulmark::fuzz {

// Writes bytes as the settings file fileName in the Kestrova folder of
// folderId (kLocalAppDataFolder or kCommonAppDataFolder) in the scratch
// folder; returns its path.
std::string PutSettingsFile(int folderId, const char* fileName, const std::string& bytes);

// Whether every XML declaration in the settings file keeps its meaning when
// the document is saved. TinyXML prints a declaration's values as they are,
// unescaped, so one holding a double quote is saved as a declaration that
// swallows the markup after it, and the saved file loads without it.
bool DeclarationsSurviveSaving(const std::string& path);

}  // namespace haulmark::fuzz
