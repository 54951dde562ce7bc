#pragma once
// Points the user's folders at a fresh folder, so a test or fuzz process never reads or writes
// the real user's files. Call before JUCE starts.
//   Linux: HOME and TMPDIR, with the XDG variables unset.
//   Windows: QM_USER_FOLDERS (the platform layer's per-user folders) and TMP/TEMP; the folder's
//   name holds a non-ASCII letter, so every test also runs on a path such as a user "Zoë" has.
#include "Environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <filesystem>
#include <random>
#else
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;
#endif

namespace qm::test
{
#if defined(_WIN32)
/** Returns the new folder (made under the temporary folder), in UTF-8. */
inline std::string isolateUserFolders (const char* prefix)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto base = fs::temp_directory_path (error);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = std::string (prefix) + "-Zo\xc3\xab-" + std::to_string (random() % 1000000000u);
        const auto home = base / fs::u8path (name);
        if (! fs::create_directory (home, error))
            continue;
        fs::create_directory (home / "tmp", error);
        const auto utf8 = [] (const fs::path& p) { const auto u = p.u8string(); return std::string (u.begin(), u.end()); };
        setEnvironmentVariable ("QM_USER_FOLDERS", utf8 (home));
        setEnvironmentVariable ("TMP", utf8 (home / "tmp"));
        setEnvironmentVariable ("TEMP", utf8 (home / "tmp"));
        setEnvironmentVariable ("HOME", utf8 (home));
        return utf8 (home);
    }
    std::fprintf (stderr, "could not make a temporary folder under %s\n", base.string().c_str());
    std::exit (3);
}
#else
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
        unsetEnvironmentVariable (name.c_str());

    const std::string tmp = home + "/tmp";
    ::mkdir (tmp.c_str(), 0700);
    setEnvironmentVariable ("HOME", home);
    setEnvironmentVariable ("TMPDIR", tmp);
    return home;
}
#endif
} // namespace qm::test
