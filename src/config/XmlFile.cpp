#include "config/XmlFile.h"

#include <cerrno>
#include <cstdio>
#include <tinyxml.h>

#include "platform/FileSystem.h"
#include "platform/GuardedFiles.h"
#include "xml/XmlText.h"

namespace haulmark {

namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Prints the document into the open descriptor and flushes it to disk.
bool WriteDocument(const TiXmlDocument& document, int descriptor)
{
    FILE* file = WriteStreamOn(descriptor);
    if (!file)
        return false;
    // As TinyXML's SaveFile, except that a declaration is always our own:
    // TinyXML prints one it read as it took it (entities decoded, markup in
    // its values), which need not read back, and the file must.
    bool ok = true;
    bool declared = false;
    for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToDeclaration()) {
            if (declared)
                continue;
            declared = true;
            TiXmlDeclaration("1.0", "UTF-8", "").Print(file, 0);
        } else {
            node->Print(file, 0);
        }
        ok = std::fputc('\n', file) != EOF && ok;
    }
    ok = std::ferror(file) == 0 && ok;
    ok = FlushToDisk(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool RewriteInPlace(const TiXmlDocument& document, const std::string& path, mode_t mode)
{
    // Whoever controls the folder may have put anything under the name.
    const int descriptor = OpenPlainFileToRewrite(path, mode);
    return descriptor >= 0 && WriteDocument(document, descriptor);
}

}  // namespace

TiXmlElement ElementWith(const char* name, const char* attribute, const std::string& value)
{
    TiXmlElement element(name);
    element.SetAttribute(attribute, value.c_str());
    return element;
}

TiXmlElement Holding(TiXmlElement parent, const TiXmlElement& child)
{
    parent.InsertEndChild(child);
    return parent;
}

void SetOrAppend(TiXmlElement& parent, const TiXmlElement& child)
{
    TiXmlElement* existing = parent.FirstChildElement(child.Value());
    if (!existing) {
        parent.InsertEndChild(child);
        return;
    }
    for (const TiXmlAttribute* attribute = child.FirstAttribute(); attribute; attribute = attribute->Next())
        existing->SetAttribute(attribute->Name(), attribute->Value());
}

std::unique_ptr<TiXmlDocument> NewXmlDocument(const char* rootName, const TiXmlElement& firstChild)
{
    auto document = std::make_unique<TiXmlDocument>();
    document->InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    document->InsertEndChild(Holding(TiXmlElement(rootName), firstChild));
    return document;
}

bool LoadXmlFile(TiXmlDocument& document, const std::string& path)
{
    document.Clear();
    std::string text;
    if (!ReadSmallRegularFile(path, kMaxSettingsFileSize, text))
        return false;
    // An editor may have put a byte order mark first.
    if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        text.erase(0, kByteOrderMark.size());
    // Values are saved as the program holds them, valid UTF-8 or not (a user
    // name typed in Latin-1). Read as UTF-8, a lone byte from 0xC0 up starts
    // a sequence that swallows the quote after it and the file no longer
    // parses; read byte by byte, every value comes back as it was saved.
    if (ParseXmlText(document, text, kMaxXmlDepth, TIXML_ENCODING_LEGACY))
        return true;
    // A file that does not parse is read as missing: a save then starts
    // anew, rather than writing into the part of it that was understood,
    // which may not read back (a declaration TinyXML prints as it took it).
    document.Clear();
    return false;
}

bool SaveXmlFile(const TiXmlDocument& document, const std::string& path, mode_t mode)
{
    std::string temporary = path + ".XXXXXX";
    const int descriptor = CreateUniqueFile(temporary, 0);
    if (descriptor < 0)
        return errno == EACCES && RewriteInPlace(document, path, mode);
    if (!SetDescriptorMode(descriptor, mode)) {
        CloseDescriptor(descriptor);
        DeleteFile(temporary);
        return false;
    }
    if (!WriteDocument(document, descriptor)) {
        DeleteFile(temporary);
        return false;
    }
    if (RenameReplacing(temporary, path))
        return true;
    const int renameError = errno;
    DeleteFile(temporary);
    return (renameError == EPERM || renameError == EACCES) && RewriteInPlace(document, path, mode);
}

}  // namespace haulmark
