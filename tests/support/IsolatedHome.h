#pragma once
// Points HOME and TMPDIR at a fresh folder and unsets the XDG variables, so a test or fuzz
// process never reads or writes the real user's files. Call before JUCE starts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qm::test
{
/** Returns the new HOME (a folder made under TMPDIR, or /tmp). */
inline std::string isolateUserFolders (const char* prefix)
{
    std::string base = "/tmp";
    if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp != 0)
        base = tmp;
    std::string home = base + "/" + prefix + "-XXXXXX";
    if (::mkdtemp (home.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (3);
    }

    std::vector<std::string> xdg;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("XDG_", 0) == 0)
            xdg.push_back (std::string (*e).substr (0, std::string (*e).find ('=')));
    for (auto& name : xdg)
        ::unsetenv (name.c_str());

    const std::string tmp = home + "/tmp";
    ::mkdir (tmp.c_str(), 0700);
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("TMPDIR", tmp.c_str(), 1);
    return home;
}
} // namespace qm::test
