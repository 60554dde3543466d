#pragma once

#include <string>

namespace haulmark {

// Where the system keeps the certificates that HTTPS trusts: a bundle file,
// or else a folder of hashed certificates. Both empty when none was found.
struct SystemCaStore {
    std::string bundleFile;
    std::string folder;
};

// The first usual location that holds certificates, looked for under root
// (empty for the real system; a test gives a folder of its own). The bundle
// files go first, in the order the distributions that keep them use them.
SystemCaStore FindSystemCaStore(const std::string& root = "");

}  // namespace haulmark
