// Where the program finds the certificates HTTPS trusts, on each of the
// layouts the distributions use, built under a temporary root.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/SystemCaStore.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// Written into each bundle file so that bundles differ from the zero-byte files of emptyFiles.
const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// One file tree to build under a temporary root, together with the answer FindSystemCaStore must
// give for it.
struct Layout {
    const char* name;
    std::vector<std::string> bundles;       // files with certificates
    std::vector<std::string> emptyFiles;    // files with nothing in them
    std::vector<std::string> folders;
    // Each link is made as an absolute symlink to target under the root. A target such as
    // "/nowhere.crt" that is never created leaves a dangling link.
    std::vector<std::pair<std::string, std::string>> links;  // path -> target (under the root)
    std::string expectedBundle;             // relative to the root; empty for none
    std::string expectedFolder;
};

void Populate(const TempDir& root, const Layout& layout)
{
    // Every layout path starts with "/", so plain concatenation places it under the root.
    auto under = [&](const std::string& path) { return root.path() + path; };
    for (const auto& folder : layout.folders)
        fs::create_directories(under(folder));
    for (const auto& file : layout.bundles) {
        fs::create_directories(fs::path(under(file)).parent_path());
        WriteFileBytes(under(file), kPem);
    }
    for (const auto& file : layout.emptyFiles) {
        fs::create_directories(fs::path(under(file)).parent_path());
        WriteFileBytes(under(file), "");
    }
    for (const auto& [path, target] : layout.links) {
        fs::create_directories(fs::path(under(path)).parent_path());
        fs::create_symlink(under(target), under(path));
    }
}

class SystemCaStoreTest : public ::testing::TestWithParam<Layout> {};

// Each layout gets its own fresh root, so no files carry over from one case to another.
TEST_P(SystemCaStoreTest, FindsTheFirstUsableLocation)
{
    const Layout& layout = GetParam();
    TempDir root;
    Populate(root, layout);

    // The root is passed as the prefix, so the search looks only inside the built tree.
    const SystemCaStore store = FindSystemCaStore(root.path());

    // An empty expectation means the store must report an empty string, not the bare root path.
    EXPECT_EQ(store.bundleFile, layout.expectedBundle.empty() ? "" : root.path() + layout.expectedBundle);
    EXPECT_EQ(store.folder, layout.expectedFolder.empty() ? "" : root.path() + layout.expectedFolder);
}

const char* const kDebian = "/etc/ssl/certs/ca-certificates.crt";
const char* const kFedoraOld = "/etc/pki/tls/certs/ca-bundle.crt";
const char* const kSuse = "/etc/ssl/ca-bundle.pem";
const char* const kFedora = "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem";
const char* const kCertPem = "/etc/ssl/cert.pem";
const char* const kFolder = "/etc/ssl/certs";

// DebianBeforeFedora shows priority: all three bundles exist and the Debian path wins.
// FedoraLinksKeptWhereTheyPoint expects the link's own path, not its target.
// FolderNamedLikeABundleSkipped and EmptyBundleFallsToFolder get kFolder because kDebian lies
// inside /etc/ssl/certs, so creating it creates that folder too.
const Layout kLayouts[] = {
    {"Nothing", {}, {}, {}, {}, "", ""},
    {"Debian", {kDebian}, {}, {}, {}, kDebian, ""},
    {"FedoraOld", {kFedoraOld}, {}, {}, {}, kFedoraOld, ""},
    {"OpenSuse", {kSuse}, {}, {}, {}, kSuse, ""},
    {"FedoraExtracted", {kFedora}, {}, {}, {}, kFedora, ""},
    {"CertPem", {kCertPem}, {}, {}, {}, kCertPem, ""},
    {"DebianBeforeFedora", {kFedora, kDebian, kCertPem}, {}, {}, {}, kDebian, ""},
    {"FedoraLinksKeptWhereTheyPoint", {kFedora}, {}, {}, {{kFedoraOld, kFedora}}, kFedoraOld, ""},
    {"EmptyBundleSkipped", {kCertPem}, {kDebian}, {}, {}, kCertPem, ""},
    {"DanglingLinkSkipped", {kSuse}, {}, {}, {{kDebian, "/nowhere.crt"}}, kSuse, ""},
    {"FolderWhenNoBundle", {}, {}, {kFolder}, {}, "", kFolder},
    {"BundleBeforeFolder", {kCertPem}, {}, {kFolder}, {}, kCertPem, ""},
    {"FolderNamedLikeABundleSkipped", {}, {}, {kDebian}, {}, "", kFolder},
    {"EmptyBundleFallsToFolder", {}, {kDebian}, {}, {}, "", kFolder},
};

// Tests are named after Layout::name, for example Layouts/SystemCaStoreTest.Debian.
INSTANTIATE_TEST_SUITE_P(Layouts, SystemCaStoreTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace haulmark
