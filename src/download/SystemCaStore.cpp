#include "download/SystemCaStore.h"

#include <sys/stat.h>
#include <unistd.h>

namespace haulmark {

namespace {
// Debian and Ubuntu; Fedora and RHEL (old and new); openSUSE; Arch, Alpine
// and others that keep a single cert.pem.
constexpr const char* kBundleFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
constexpr const char* kCertificateFolder = "/etc/ssl/certs";

// A bundle is a readable regular file (a link to one counts) with something in it.
bool IsUsableBundle(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
           access(path.c_str(), R_OK) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}  // namespace

SystemCaStore FindSystemCaStore(const std::string& root)
{
    SystemCaStore store;
    for (const char* file : kBundleFiles) {
        if (IsUsableBundle(root + file)) {
            store.bundleFile = root + file;
            return store;
        }
    }
    if (IsFolder(root + kCertificateFolder))
        store.folder = root + kCertificateFolder;
    return store;
}

}  // namespace haulmark
