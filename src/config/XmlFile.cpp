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
