#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace haulmark::test {

// setenv and unsetenv where the C library has them; the Windows C runtime
// sets and removes with _putenv_s (an empty value removes).
inline void SetEnv(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Sets an environment variable (or unsets it, for nullopt) for the life of
// the object, then puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            SetEnv(name, *value);
        else
            UnsetEnv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            SetEnv(name_.c_str(), *old_);
        else
            UnsetEnv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace haulmark::test
