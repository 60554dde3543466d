#include "config/XmlFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

namespace haulmark {

namespace {

// Prints the document into the open descriptor and flushes it to disk.
bool WriteDocument(const TiXmlDocument& document, int descriptor)
{
    FILE* file = ::fdopen(descriptor, "w");
    if (!file) {
        ::close(descriptor);
        return false;
    }
    bool ok = document.SaveFile(file);
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool RewriteInPlace(const TiXmlDocument& document, const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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

bool SaveXmlFile(const TiXmlDocument& document, const std::string& path, mode_t mode)
{
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return errno == EACCES && RewriteInPlace(document, path);
    if (::fchmod(descriptor, mode) != 0 || !WriteDocument(document, descriptor)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    const int renameError = errno;
    ::unlink(temporary.c_str());
    return (renameError == EPERM || renameError == EACCES) && RewriteInPlace(document, path);
}

}  // namespace haulmark
