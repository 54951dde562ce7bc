#include "Launcher.h"

#include <string>

#if JUCE_LINUX || JUCE_BSD
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

 #include <string>
 #include <thread>

extern char** environ;
#elif JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #include <shlobj.h>
#endif

namespace qm::platform
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
    // Starts argv[0] (a path, or a name looked up on PATH) detached in its own session, without a
    // shell. posix_spawn reports a failed exec, so a program that cannot run is reported here.
    bool spawnDetached (const std::string& file, const std::vector<std::string>& arguments, bool searchPath)
    {
        std::vector<std::string> storage { file };
        storage.insert (storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

        pid_t pid = 0;
        const int error = searchPath ? posix_spawnp (&pid, file.c_str(), nullptr, &attributes, argv.data(), environ)
                                     : posix_spawn (&pid, file.c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy (&attributes);

        if (error != 0)
            return false;

        // Reap the child whenever it ends so it never lingers as a zombie.
        std::thread ([pid] { int status = 0; ::waitpid (pid, &status, 0); }).detach();
        return true;
    }
#elif JUCE_WINDOWS
    // Starts the program detached with the command line quoted so that it splits back into
    // exactly these arguments; no shell sees it, so & | % and the like stay literal.
    bool createDetachedProcess (const juce::String& applicationPath, const juce::String& programName,
                                const juce::StringArray& arguments)
    {
        // CreateProcessW may write into the command line, so it gets a copy of its own.
        std::wstring writable (windowsCommandLine (programName, arguments).toWideCharPointer());

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION process {};
        const auto application = applicationPath.isEmpty() ? nullptr : applicationPath.toWideCharPointer();
        if (! CreateProcessW (application, writable.data(), nullptr, nullptr, FALSE,
                              CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                              &startup, &process))
            return false;
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
        return true;
    }

    bool shellOpen (const juce::String& target)
    {
        // ShellExecuteW answers a number above 32 on success.
        const auto result = ShellExecuteW (nullptr, L"open", target.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR> (result) > 32;
    }

    // The default verb (no verb given) is the one a double click uses; SW_SHOWDEFAULT lets the
    // started program choose how its window shows.
    bool shellDefaultAction (const juce::File& file)
    {
        const auto result = ShellExecuteW (nullptr, nullptr, file.getFullPathName().toWideCharPointer(), nullptr,
                                           nullptr, SW_SHOWDEFAULT);
        return reinterpret_cast<INT_PTR> (result) > 32;
    }

    bool showSelectedInExplorer (const juce::File& file)
    {
        auto* item = ILCreateFromPathW (file.getFullPathName().toWideCharPointer());
        if (item == nullptr)
            return false;
        const auto initialised = SUCCEEDED (CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED));
        const bool shown = SUCCEEDED (SHOpenFolderAndSelectItems (item, 0, nullptr, 0));
        ILFree (item);
        if (initialised)
            CoUninitialize();
        return shown;
    }
#endif

    class SystemLauncher final : public Launcher
    {
    public:
        bool startProgram (const juce::File& program, const juce::StringArray& arguments) override
        {
            if (! program.existsAsFile())
                return false;

           #if JUCE_LINUX || JUCE_BSD
            if (::access (program.getFullPathName().toRawUTF8(), X_OK) != 0)
                return false;
            std::vector<std::string> args;
            for (auto& a : arguments)
                args.push_back (a.toStdString());
            return spawnDetached (program.getFullPathName().toStdString(), args, false);
           #elif JUCE_WINDOWS
            return createDetachedProcess (program.getFullPathName(), program.getFullPathName(), arguments);
           #else
            return program.startAsProcess (arguments.joinIntoString (" "));
           #endif
        }

        bool startWithDefaultAction (const juce::File& file) override
        {
            if (! file.existsAsFile())
                return false;
           #if JUCE_WINDOWS
            return shellDefaultAction (file);
           #elif JUCE_LINUX || JUCE_BSD
            return startProgram (file, {});
           #else
            return file.startAsProcess();
           #endif
        }

        bool startNamedProgram (const juce::String& name, const juce::StringArray& arguments) override
        {
            if (name.isEmpty() || name.containsChar ('/'))
                return false;
           #if JUCE_LINUX || JUCE_BSD
            std::vector<std::string> args;
            for (auto& a : arguments)
                args.push_back (a.toStdString());
            return spawnDetached (name.toStdString(), args, true);
           #elif JUCE_WINDOWS
            // Without an application path CreateProcessW looks the name up as Windows does.
            if (name.containsChar ('\\'))
                return false;
            return createDetachedProcess ({}, name, arguments);
           #else
            juce::ChildProcess process;
            juce::StringArray command { name };
            command.addArray (arguments);
            return process.start (command, 0);
           #endif
        }

        bool openDocument (const juce::String& fileOrUrl) override
        {
            if (fileOrUrl.isEmpty())
                return false;
           #if JUCE_LINUX || JUCE_BSD
            return spawnDetached ("xdg-open", { fileOrUrl.toStdString() }, true);
           #elif JUCE_WINDOWS
            return shellOpen (fileOrUrl);
           #else
            if (fileOrUrl.contains ("://"))
                return juce::URL (fileOrUrl).launchInDefaultBrowser();
            return juce::File (fileOrUrl).startAsProcess();
           #endif
        }

        bool revealInFileBrowser (const juce::File& file) override
        {
           #if JUCE_LINUX || JUCE_BSD
            // There is no portable "select this file" request here: open the folder that holds it.
            return openDocument (file.getParentDirectory().getFullPathName());
           #elif JUCE_WINDOWS
            return file.exists() && showSelectedInExplorer (file);
           #else
            file.revealToUser();
            return file.exists();
           #endif
        }
    };

    Launcher*& currentLauncher()
    {
        static Launcher* instance = &systemLauncher();
        return instance;
    }
} // namespace

juce::String quoteWindowsArgument (const juce::String& argument)
{
    if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
        return argument;

    // Backslashes are literal except before a quote: there each one is doubled and the quote
    // escaped, and the closing quote likewise doubles the backslashes that end the argument.
    juce::String quoted ("\"");
    int backslashes = 0;
    for (auto c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        quoted << juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes);
        quoted << juce::String::charToString (c);
        backslashes = 0;
    }
    quoted << juce::String::repeatedString ("\\", backslashes * 2) << "\"";
    return quoted;
}

juce::String windowsCommandLine (const juce::String& program, const juce::StringArray& arguments)
{
    // The program name ends at the next quote and takes no escapes (a path holds no quote).
    juce::String line = "\"" + program + "\"";
    for (auto& argument : arguments)
        line << " " << quoteWindowsArgument (argument);
    return line;
}

Launcher& systemLauncher()
{
    static SystemLauncher instance;
    return instance;
}

Launcher& launcher()
{
    return *currentLauncher();
}

ScopedLauncher::ScopedLauncher (Launcher& replacement)
    : previous (currentLauncher())
{
    currentLauncher() = &replacement;
}

ScopedLauncher::~ScopedLauncher()
{
    currentLauncher() = previous;
}

bool RecordingLauncher::startProgram (const juce::File& program, const juce::StringArray& arguments)
{
    calls.push_back ({ "program", program.getFullPathName(), arguments });
    return result;
}

bool RecordingLauncher::startWithDefaultAction (const juce::File& file)
{
    calls.push_back ({ "default", file.getFullPathName(), {} });
    return result;
}

bool RecordingLauncher::startNamedProgram (const juce::String& name, const juce::StringArray& arguments)
{
    calls.push_back ({ "named", name, arguments });
    return result;
}

bool RecordingLauncher::openDocument (const juce::String& fileOrUrl)
{
    calls.push_back ({ "document", fileOrUrl, {} });
    return result;
}

bool RecordingLauncher::revealInFileBrowser (const juce::File& file)
{
    calls.push_back ({ "reveal", file.getFullPathName(), {} });
    return result;
}
} // namespace qm::platform
