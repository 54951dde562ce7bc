#include "TestEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm::test
{
juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("QM_TEST_HOME", {}));
}

juce::File freshFolder (const juce::String& name)
{
    auto folder = testHome().getChildFile ("fixtures").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

static juce::File folderFromEnvironment (const char* name, const juce::File& fallback)
{
    auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    return value.isNotEmpty() ? juce::File (value) : fallback;
}

juce::File outDir()
{
    return folderFromEnvironment ("QM_OUT_DIR", juce::File (QM_TEST_OUT_DIR));
}

juce::File sourceDir()
{
    return folderFromEnvironment ("QM_SOURCE_DIR", juce::File (QM_TEST_SOURCE_DIR));
}

namespace
{
    struct Pipe
    {
        int fds[2] { -1, -1 };
        Pipe() { [[maybe_unused]] auto r = ::pipe2 (fds, O_CLOEXEC); }
        ~Pipe() { closeBoth(); }
        void closeEnd (int i) { if (fds[i] >= 0) { ::close (fds[i]); fds[i] = -1; } }
        void closeBoth() { closeEnd (0); closeEnd (1); }
    };

    std::vector<std::string> buildEnvironment (const juce::StringArray& changes)
    {
        std::vector<std::string> result;
        for (char** e = environ; *e != nullptr; ++e)
        {
            juce::String entry (*e);
            auto key = entry.upToFirstOccurrenceOf ("=", false, false);
            bool replaced = false;
            for (auto& c : changes)
                replaced = replaced || c.upToFirstOccurrenceOf ("=", false, false) == key;
            if (! replaced)
                result.push_back (*e);
        }
        for (auto& c : changes)
            if (c.fromFirstOccurrenceOf ("=", false, false).isNotEmpty() || ! c.endsWith ("="))
                result.push_back (c.toStdString());
        return result;
    }
} // namespace

ProcessResult runProcess (const juce::File& program,
                          const juce::StringArray& arguments,
                          const juce::String& standardInput,
                          const juce::StringArray& environment,
                          int timeoutMs)
{
    ProcessResult result;
    Pipe in, out, err;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, in.fds[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, err.fds[1], 2);

    std::vector<std::string> argStorage { program.getFullPathName().toStdString() };
    for (auto& a : arguments)
        argStorage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    auto envStorage = buildEnvironment (environment);
    std::vector<char*> envp;
    for (auto& e : envStorage)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    pid_t pid = 0;
    const int spawnError = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    in.closeEnd (0);
    out.closeEnd (1);
    err.closeEnd (1);

    if (spawnError != 0)
    {
        result.err = "could not start " + program.getFullPathName() + ": " + juce::String (std::strerror (spawnError));
        return result;
    }

    std::string input = standardInput.toStdString();
    size_t written = 0;
    if (input.empty())
        in.closeEnd (1);
    else
        ::fcntl (in.fds[1], F_SETFL, O_NONBLOCK);

    std::string outText, errText;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    ::signal (SIGPIPE, SIG_IGN);

    while (out.fds[0] >= 0 || err.fds[0] >= 0)
    {
        const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
        if (remaining <= 0)
        {
            result.timedOut = true;
            ::kill (pid, SIGKILL);
            break;
        }

        pollfd fds[3];
        int n = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (out.fds[0] >= 0) { outIndex = n; fds[n++] = { out.fds[0], POLLIN, 0 }; }
        if (err.fds[0] >= 0) { errIndex = n; fds[n++] = { err.fds[0], POLLIN, 0 }; }
        if (in.fds[1] >= 0) { inIndex = n; fds[n++] = { in.fds[1], POLLOUT, 0 }; }
        if (::poll (fds, (nfds_t) n, (int) juce::jmin (remaining, 200.0)) < 0 && errno != EINTR)
            break;

        auto drain = [] (pollfd& p, Pipe& pipe, std::string& text)
        {
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                return;
            char buffer[4096];
            const auto got = ::read (pipe.fds[0], buffer, sizeof (buffer));
            if (got > 0)
                text.append (buffer, (size_t) got);
            else
                pipe.closeEnd (0);
        };
        if (outIndex >= 0) drain (fds[outIndex], out, outText);
        if (errIndex >= 0) drain (fds[errIndex], err, errText);
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        {
            const auto sent = ::write (in.fds[1], input.data() + written, input.size() - written);
            if (sent > 0)
                written += (size_t) sent;
            if (sent < 0 || written >= input.size())
                in.closeEnd (1);
        }
    }
    in.closeEnd (1);

    int status = 0;
    ::waitpid (pid, &status, 0);
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.out = juce::String::fromUTF8 (outText.data(), (int) outText.size());
    result.err = juce::String::fromUTF8 (errText.data(), (int) errText.size());
    return result;
}
} // namespace qm::test
