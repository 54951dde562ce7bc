#pragma once
// Setting and clearing environment variables from tests, on both targets. On Windows the
// process environment that child processes inherit and the C runtime's copy are kept alike.
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qm::test
{
inline void setEnvironmentVariable (const char* name, const std::string& value)
{
#if defined(_WIN32)
    ::_putenv_s (name, value.c_str());
    const auto wide = [] (const std::string& utf8)
    {
        std::wstring text (utf8.size() + 1, L'\0');
        text.resize ((size_t) ::MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, text.data(), (int) text.size()));
        if (! text.empty())
            text.pop_back();
        return text;
    };
    ::SetEnvironmentVariableW (wide (name).c_str(), wide (value).c_str());
#else
    ::setenv (name, value.c_str(), 1);
#endif
}

inline void unsetEnvironmentVariable (const char* name)
{
#if defined(_WIN32)
    ::_putenv_s (name, "");
    ::SetEnvironmentVariableA (name, nullptr);
#else
    ::unsetenv (name);
#endif
}
} // namespace qm::test
