#pragma once

#include <string>
#include <vector>

namespace haulmark::test {

// Hides libraries of the build machine from the processes the calling thread
// starts while this object lives: the thread moves to a private mount
// namespace of its own in which every shared library of the system's library
// folders whose name starts with one of namePrefixes is covered by an empty
// file (the loader then fails on it: "file too short"), and each of folders by
// an empty folder. The thread returns to its former namespace at the end.
// Needs root.
class HiddenLibraries {
public:
    // scratch: a folder of the test's own for the empty file and folder.
    HiddenLibraries(const std::vector<std::string>& namePrefixes, const std::vector<std::string>& folders,
                    const std::string& scratch);
    ~HiddenLibraries();
    HiddenLibraries(const HiddenLibraries&) = delete;
    HiddenLibraries& operator=(const HiddenLibraries&) = delete;

    // False when the namespace or a cover could not be set up; Error() says why.
    bool Active() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // The files and folders covered.
    const std::vector<std::string>& Covered() const { return covered_; }

private:
    bool EnterPrivateNamespace();
    void CoverLibraries(const std::vector<std::string>& namePrefixes, const std::string& emptyFile);
    void Cover(const std::string& target, const std::string& empty);

    int formerNamespace_ = -1;
    std::string formerFolder_;
    std::vector<std::string> covered_;
    std::string error_;
};

}  // namespace haulmark::test
