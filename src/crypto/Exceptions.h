#pragma once

#include <stdexcept>
#include <string>

namespace KCrypto {

// An EVP call failed.
class RuntimeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A key or IV of a length the cipher does not take.
class KeyLenException : public std::length_error {
public:
    using std::length_error::length_error;
};

// A digest result longer than the room made for it.
class LogicException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A digest operation called in the wrong state.
class StateException : public std::domain_error {
public:
    using std::domain_error::domain_error;
};

}  // namespace KCrypto
