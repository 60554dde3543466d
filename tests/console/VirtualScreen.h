#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace haulmark::test {

// What a terminal shows for the bytes written to it, as far as the terminal
// front end may steer one: printable UTF-8 (columns as the C library counts
// them), "\r", "\n", erasing to the end of the line ("\033[K") and going a
// row up ("\033[A"). Anything
// else a terminal would act on (other escape sequences, other C0 and C1
// controls, bidirectional overrides, bytes that are no UTF-8) is a fault. A
// character that does not fit the row wraps to the next one, as on a real
// terminal, and the row it left is noted. The screen does not scroll: every
// row ever written stays.
class VirtualScreen {
public:
    explicit VirtualScreen(size_t columns);

    void Feed(const std::string& bytes);
    // The window is resized: rows keep what fits.
    void Resize(size_t columns);

    // Every row, blanks at the end left out.
    std::vector<std::string> Rows() const;
    std::string CursorRow() const;
    // Whether a character was ever written into the last column.
    bool LastColumnUsed() const { return lastColumnUsed_; }
    const std::vector<std::string>& Faults() const { return faults_; }
    // The rows a character wrapped from, as they were then.
    const std::vector<std::string>& Wrapped() const { return wrapped_; }

private:
    // The length of what starts at pending_[at] and was handled; 0 when it
    // needs more bytes.
    size_t Handle(size_t at);
    size_t HandleEscape(size_t at);
    size_t HandleCharacter(size_t at);
    void Put(const std::string& character, size_t width);
    void Fault(const std::string& what, size_t at, size_t length);

    size_t columns_;
    // Each row's cells: a character, "" after a wide one, " " when blank.
    std::vector<std::vector<std::string>> rows_{1};
    size_t row_ = 0, column_ = 0;
    std::string pending_;
    bool lastColumnUsed_ = false;
    std::vector<std::string> faults_;
    std::vector<std::string> wrapped_;
};

}  // namespace haulmark::test
