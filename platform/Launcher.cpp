#include "Launcher.h"

#if JUCE_LINUX || JUCE_BSD
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

 #include <string>
 #include <thread>

extern char** environ;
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
           #else
            return program.startAsProcess (arguments.joinIntoString (" "));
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
