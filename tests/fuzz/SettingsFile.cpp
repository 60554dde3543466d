/*
 * Puts fuzz bytes as a settings file under the scratch folder, and checks whether the XML
 * declarations in that file would survive a save. PutSettingsFile writes the file first, then
 * DeclarationsSurviveSaving loads it and walks the whole node tree.
 */
#include "SettingsFile.h"

#include <cstring>
#include <tinyxml.h>

#include "FuzzSupport.h"
#include "config/Folders.h"
#include "config/XmlFile.h"

namespace haulmark::fuzz {

namespace {

// Depth-first walk: one declaration anywhere whose version, encoding or standalone value holds a
// double quote fails the whole tree.
bool Survives(const TiXmlNode& node)
{
    if (const TiXmlDeclaration* declaration = node.ToDeclaration())
        for (const char* value : {declaration->Version(), declaration->Encoding(), declaration->Standalone()})
            if (std::strchr(value, '"'))
                return false;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        if (!Survives(*child))
            return false;
    return true;
}

}  // namespace

std::string PutSettingsFile(int folderId, const char* fileName, const std::string& bytes)
{
    Scratch();  // the settings folders point into it
    const std::string folder = GetSpecialFolderPath(folderId) + "/" + kSettingsFolderName;
    CreateFolderPath(folder);
    const std::string path = folder + "/" + fileName;
    WriteBytes(path, bytes);
    return path;
}

bool DeclarationsSurviveSaving(const std::string& path)
{
    TiXmlDocument document;
    // The load result is not checked; whatever the document holds afterwards is walked.
    LoadXmlFile(document, path);
    return Survives(document);
}

}  // namespace haulmark::fuzz
