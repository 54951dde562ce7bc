#include "Folders.h"

#include <iterator>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#elif JUCE_WINDOWS
 #include <windows.h>
 #include <knownfolders.h>
 #include <shlobj.h>
#endif

namespace qm::platform
{
namespace
{
    juce::File& programFilesOverride()
    {
        static juce::File folder;
        return folder;
    }

#if JUCE_WINDOWS
    // The shell's folder for id, created when missing; empty when the shell has none.
    juce::File knownFolder (REFKNOWNFOLDERID id)
    {
        PWSTR path = nullptr;
        juce::File folder;
        if (SUCCEEDED (SHGetKnownFolderPath (id, KF_FLAG_CREATE, nullptr, &path)))
            folder = juce::File (juce::String (path));
        CoTaskMemFree (path);
        return folder;
    }

    // Windows has no per-process HOME: tests and scratch runs set QM_USER_FOLDERS to a folder
    // that then holds the user's folders, the way a temporary HOME does elsewhere.
    // Empty when QM_USER_FOLDERS is not set.
    juce::File underUserFoldersRoot (const char* path)
    {
        const auto root = juce::SystemStats::getEnvironmentVariable ("QM_USER_FOLDERS", {});
        if (! juce::File::isAbsolutePath (root))
            return {};
        auto folder = juce::File (root).getChildFile (path);
        folder.createDirectory();
        return folder;
    }

    juce::File userFolder (REFKNOWNFOLDERID id, const char* underRoot)
    {
        const auto redirected = underUserFoldersRoot (underRoot);
        return redirected != juce::File() ? redirected : knownFolder (id);
    }

    // GetModuleFileNameW truncates silently: grow the buffer until the name fits.
    juce::File moduleFile (HMODULE module)
    {
        std::vector<wchar_t> buffer (MAX_PATH);
        for (;;)
        {
            const auto length = GetModuleFileNameW (module, buffer.data(), (DWORD) buffer.size());
            if (length == 0)
                return {};
            if (length < buffer.size())
                return juce::File (juce::String (buffer.data(), (size_t) length));
            buffer.resize (buffer.size() * 2);
        }
    }
#endif
} // namespace

juce::File applicationDataFolder()
{
   #if JUCE_WINDOWS
    return userFolder (FOLDERID_RoamingAppData, "AppData/Roaming");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::File documentsFolder()
{
   #if JUCE_WINDOWS
    return userFolder (FOLDERID_Documents, "Documents");
   #else
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
   #endif
}

juce::File programFilesFolder()
{
    if (programFilesOverride() != juce::File())
        return programFilesOverride();

   #if JUCE_WINDOWS
    return knownFolder (FOLDERID_ProgramFiles);
   #else
    return juce::File ("/opt");
   #endif
}

juce::File vst3Folder()
{
   #if JUCE_WINDOWS
    return userFolder (FOLDERID_ProgramFilesCommon, "Common Files").getChildFile ("VST3");
   #else
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
   #endif
}

juce::String vst3BinaryFolderName()
{
   #if JUCE_WINDOWS
    return "x86_64-win";
   #else
    return "x86_64-linux";
   #endif
}

juce::String programFileName (const juce::String& baseName)
{
   #if JUCE_WINDOWS
    return baseName + ".exe";
   #else
    return baseName;
   #endif
}

juce::File currentModuleFile()
{
   #if JUCE_WINDOWS
    // The DLL that holds this function, not the host program that loaded it.
    HMODULE module = nullptr;
    if (GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR> (&currentModuleFile), &module))
        if (auto file = moduleFile (module); file.existsAsFile())
            return file;
   #elif JUCE_LINUX || JUCE_BSD
    // The shared object that holds this function, not the host program that loaded it.
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&currentModuleFile), &info) != 0 && info.dli_fname != nullptr)
    {
        juce::File file (juce::String::fromUTF8 (info.dli_fname));
        if (file.existsAsFile())
            return file;
    }
   #endif
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File currentProgramFile()
{
   #if JUCE_WINDOWS
    if (auto file = moduleFile (nullptr); file.existsAsFile())
        return file;
   #elif JUCE_LINUX || JUCE_BSD
    const juce::File self ("/proc/self/exe");
    if (self.isSymbolicLink())
        return self.getLinkedTarget();
   #endif
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
}

juce::File temporaryFolder()
{
   #if JUCE_WINDOWS
    if (const auto redirected = underUserFoldersRoot ("AppData/Local/Temp"); redirected != juce::File())
        return redirected;
    // The per-user folder TMP or TEMP names, as GetTempPathW resolves it.
    wchar_t buffer[MAX_PATH + 2] {};
    const auto length = GetTempPathW ((DWORD) std::size (buffer), buffer);
    if (length > 0 && length < std::size (buffer))
        return juce::File (juce::String (buffer, (size_t) length));
   #endif
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

ScopedProgramFilesFolder::ScopedProgramFilesFolder (const juce::File& folder)
    : previous (programFilesOverride())
{
    programFilesOverride() = folder;
}

ScopedProgramFilesFolder::~ScopedProgramFilesFolder()
{
    programFilesOverride() = previous;
}
} // namespace qm::platform
