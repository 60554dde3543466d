#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace haulmark::devserver {

struct Options {
    bool help = false;
    std::string scenario;
    std::optional<int> httpPort;
    std::optional<int> httpsPort;
    std::string certificate;
    std::string key;
    std::string files;
    std::string log;
    std::string portFile;
};

// Arguments that make no sense; the message is one line.
struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options of args (without the program name); throws CommandLineError.
Options ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kHelp;

}  // namespace haulmark::devserver
