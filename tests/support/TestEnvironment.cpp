/*
 * Gives tests a private home, ways to check what happened to files, and child processes with
 * captured output. The build and source folders come from environment variables first and
 * compiled-in paths second, while fixtures and the configuration folder hang off testHome. Where
 * the systems differ there is a Windows and a POSIX version behind the same call, and some Windows
 * ones also deal with Wine. runProcess builds on the private pipe and environment helpers above
 * it: it feeds input while it drains both outputs, and closes pipe ends at set moments, because
 * end of file is what tells each side that the other is done.
 */
#include "TestEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/Folders.h"
#include "platform/OwnerOnly.h"
#include "platform/Trash.h"

#if defined(_WIN32)
#include "platform/Launcher.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <thread>
#include <vector>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace qm::test
{
juce::File testHome()
{
    // Read from the environment on each call and not cached, so a child process that inherits the
    // variable finds the same home.
    return juce::File (juce::SystemStats::getEnvironmentVariable ("QM_TEST_HOME", {}));
}

// Returns a new, empty folder under the test home. A name already in use gets a number without
// brackets: a second request for "song" yields "song2". createDirectory also makes the "fixtures"
// parent on first use. Nothing here deletes the folder afterwards.
juce::File freshFolder (const juce::String& name)
{
    auto folder = testHome().getChildFile ("fixtures").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

// A variable that is set but empty counts as unset and yields the fallback. The value should be an
// absolute path, as juce::File expects one.
static juce::File folderFromEnvironment (const char* name, const juce::File& fallback)
{
    auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    return value.isNotEmpty() ? juce::File (value) : fallback;
}

juce::File outDir()
{
    return folderFromEnvironment ("QM_OUT_DIR", juce::File (QM_TEST_OUT_DIR));
}

juce::File userConfigFolder()
{
#if defined(_WIN32)
    return testHome().getChildFile ("AppData/Roaming");
#else
    // The place XDG programs use when XDG_CONFIG_HOME is unset, so it holds only while that
    // variable stays cleared.
    return testHome().getChildFile (".config");
#endif
}

#if defined(_WIN32)
namespace
{
    // Returns the user's SID in its "S-1-..." text form, or an empty string when the token cannot
    // be opened or read.
    juce::String currentUserSid()
    {
        HANDLE token = nullptr;
        juce::String result;
        if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
            return result;
        DWORD size = 0;
        // This first call has no buffer and is expected to fail; it is made only to learn the
        // size, which depends on the length of the SID.
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> user (size);
        LPWSTR sid = nullptr;
        // The SID pointer in TOKEN_USER points into the same buffer, so the vector has to outlive
        // the conversion to text.
        if (size > 0 && GetTokenInformation (token, TokenUser, user.data(), size, &size)
            && ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (user.data())->User.Sid, &sid))
        {
            result = juce::String (sid);
            LocalFree (sid);
        }
        CloseHandle (token);
        return result;
    }
} // namespace

::testing::AssertionResult isOwnerOnly (const juce::File& file, int)
{
    // Windows has no mode bits to compare, so the mode argument goes unused and the file's access
    // list is read as SDDL text instead. The descriptor and the text are both allocated by the
    // system and go back through LocalFree.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring path (file.getFullPathName().toWideCharPointer());
    if (GetNamedSecurityInfoW (path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                               nullptr, &descriptor) != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "no access list readable for " << file.getFullPathName();
    LPWSTR text = nullptr;
    juce::String sddl;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW (descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
    {
        sddl = juce::String (text);
        LocalFree (text);
    }
    LocalFree (descriptor);

    // Every entry grants to the current user or to the system itself, and one to the user.
    // (Wine keeps the access in the Unix mode and reports it back as such a list.)
    const auto user = currentUserSid();
    juce::StringArray entries;
    // Splitting at the brackets leaves the flags and one token per entry. For example
    // "D:P(A;;FA;;;SY)(A;;FA;;;S-1-5-21-7)" becomes "P", "A;;FA;;;SY" and "A;;FA;;;S-1-5-21-7".
    // Cutting at "S:" drops a system list, should one follow.
    entries.addTokens (sddl.fromFirstOccurrenceOf ("D:", false, false).upToFirstOccurrenceOf ("S:", false, false), "()", {});
    entries.removeEmptyStrings();
    bool onlyUser = false;
    for (const auto& entry : entries)
    {
        if (entry == "P" || entry.startsWith ("AI") || ! entry.containsChar (';'))
            continue; // the list's own flags
        // An entry starts with its type, where "A" is allow, and ends with the account it applies
        // to. Any other type, or any account but the user and SY (the system), fails the check at
        // once.
        if (! entry.startsWith ("A;") || ! (entry.endsWith (";" + user) || entry.endsWith (";SY")))
            return ::testing::AssertionFailure() << file.getFullPathName() << " has the access list " << sddl
                                                 << " (the user is " << user << ")";
        onlyUser = onlyUser || entry.endsWith (";" + user);
    }
    // A list without an entry for the user fails too, so an empty list or text that could not be
    // converted is not taken for a private file.
    if (onlyUser)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file.getFullPathName() << " has the access list " << sddl
                                         << " (the user is " << user << ")";
}

// Walks the shell's recycle bin folder and compares display names. Each COM step runs only if the
// one before it succeeded, and each object is released at the level that obtained it; any failure
// along the way gives false.
bool recycleBinHolds (const juce::String& fileName)
{
    // Only a successful call may be paired with CoUninitialize. That includes the S_FALSE a thread
    // gets when COM was already initialised, but not the error for a thread already in another
    // apartment mode.
    const auto initialised = SUCCEEDED (CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED));
    bool found = false;
    IShellFolder* desktop = nullptr;
    PIDLIST_ABSOLUTE binLocation = nullptr;
    if (SUCCEEDED (SHGetDesktopFolder (&desktop))
        && SUCCEEDED (SHGetSpecialFolderLocation (nullptr, CSIDL_BITBUCKET, &binLocation)))
    {
        IShellFolder* bin = nullptr;
        if (SUCCEEDED (desktop->BindToObject (binLocation, nullptr, IID_IShellFolder, reinterpret_cast<void**> (&bin))))
        {
            IEnumIDList* items = nullptr;
            if (bin->EnumObjects (nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items) == S_OK && items != nullptr)
            {
                PITEMID_CHILD item = nullptr;
                while (! found && items->Next (1, &item, nullptr) == S_OK)
                {
                    // The shell may return the name in several forms; StrRetToBufW turns them all
                    // into plain text and frees what the form had allocated. The shell can also
                    // hide extensions, so "song.wav" matches an item shown as "song" as well,
                    // which means that an unrelated item called "song" would match too.
                    STRRET name {};
                    wchar_t text[MAX_PATH] {};
                    if (SUCCEEDED (bin->GetDisplayNameOf (item, SHGDN_INFOLDER, &name))
                        && SUCCEEDED (StrRetToBufW (&name, item, text, MAX_PATH)))
                        found = juce::String (text) == fileName
                             || juce::String (text) == juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension();
                    CoTaskMemFree (item);
                }
                items->Release();
            }
            bin->Release();
        }
        CoTaskMemFree (binLocation);
    }
    if (desktop != nullptr)
        desktop->Release();
    if (initialised)
        CoUninitialize();
    return found;
}

// Makes the shell open files of this extension with the command. It takes two keys: ".abc" gets
// the type name "QMTestabcFile" as its default value, and that type's shell\open\command key gets
// the command. If the first write fails the second is not tried, and the result is false. The
// entries are not removed here.
bool registerFileType (const juce::String& extension, const juce::String& command)
{
    const auto typeName = "QMTest" + extension.removeCharacters (".") + "File";
    const auto setDefault = [] (const juce::String& key, const juce::String& value)
    {
        HKEY handle = nullptr;
        if (RegCreateKeyExW (HKEY_CLASSES_ROOT, key.toWideCharPointer(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                             &handle, nullptr) != ERROR_SUCCESS)
            return false;
        const auto* text = value.toWideCharPointer();
        // The size of a REG_SZ value is in bytes and includes the terminating zero: "abc" takes (3
        // + 1) * 2 = 8.
        const auto bytes = static_cast<DWORD> ((std::wcslen (text) + 1) * sizeof (wchar_t));
        const auto written = RegSetValueExW (handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*> (text), bytes);
        RegCloseKey (handle);
        return written == ERROR_SUCCESS;
    };
    // The shared classes, not the user's own: Wine's shell looks at those alone.
    return setDefault (extension, typeName) && setDefault (typeName + "\\shell\\open\\command", command);
}

#else
::testing::AssertionResult isOwnerOnly (const juce::File& file, int posixMode)
{
    // The mode must match exactly, so a stricter one fails as well: 0400 is not accepted where
    // 0600 is asked for. The message prints both in octal, the form chmod takes.
    const auto bits = qm::platform::permissionBits (file);
    if (bits == posixMode)
        return ::testing::AssertionSuccess();
    char text[64];
    std::snprintf (text, sizeof (text), " has mode 0%o, not 0%o", (unsigned) bits, (unsigned) posixMode);
    return ::testing::AssertionFailure() << file.getFullPathName() << text;
}

bool recycleBinHolds (const juce::String& fileName)
{
    const auto trash = qm::platform::trashFolder();
    // A trashed item has two halves, the file itself under "files" and a record of its origin
    // under "info"; both must be there. The name is matched exactly, so an item stored under a
    // changed name is not found.
    return trash.getChildFile ("files").getChildFile (fileName).exists()
        && trash.getChildFile ("info").getChildFile (fileName + ".trashinfo").existsAsFile();
}
#endif

// Only builds the path, with the file name the platform gives a program; it does not check that
// the program exists.
juce::File builtProgram (const juce::String& name)
{
    return outDir().getChildFile ("bin").getChildFile (qm::platform::programFileName (name));
}

// Pairs a label for failure messages with a function that creates that kind of thing at the given
// path and returns whether it worked. Tests use these on code that expects an ordinary file.
// Windows gets the folder alone.
std::vector<NotARegularFile> notRegularFiles()
{
    std::vector<NotARegularFile> kinds {
        {"a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }},
    };
#if ! defined(_WIN32)
    // Opening a FIFO for reading normally blocks until a writer appears, so code that opens first
    // and checks later would hang here.
    kinds.push_back ({"a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }});
    // /dev/zero never reaches its end, so code that follows the link and reads the whole file
    // would not finish. The link is made at f and points to the device, and true replaces a link
    // already there.
    kinds.push_back ({"a link to /dev/zero",
                      [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); }});
#endif
    return kinds;
}

#if defined(_WIN32)
// Keeps the file open until the last copy of the returned pointer goes, so the caller must hold on
// to it for as long as the lock is needed. Returns null if the file does not exist or another open
// handle conflicts.
std::shared_ptr<void> lockAgainstReading (const juce::File& file)
{
    // Sharing only deletion makes other attempts to open the file for reading or writing fail with
    // a sharing violation, while it can still be renamed or deleted.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::shared_ptr<void> (handle, [] (void* h) { CloseHandle (h); });
}
#endif

juce::File sourceDir()
{
    return folderFromEnvironment ("QM_SOURCE_DIR", juce::File (QM_TEST_SOURCE_DIR));
}

#if defined(_WIN32)
namespace
{
    // Wine's own exports for crossing between its drives and the Unix file system; a real
    // Windows has neither, and no Unix programs to start either.
    using UnixNameOf = char* (__cdecl*) (const wchar_t*);
    using DosNameOf = wchar_t* (__cdecl*) (const char*);

    // Looks the function up at run time, because a program linked against it would not start on a
    // real Windows. Gives null there, so callers must test the result. The type passed in has to
    // match the export's real signature, as the cast checks nothing.
    template <typename Function>
    Function wineExport (const char* name)
    {
        return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), name)));
    }
} // namespace

// Returns the path as programs outside Wine see it, for example "/home/me/a" for
// "Z:\\home\\me\\a". Empty on a real Windows or when Wine cannot map the path.
juce::String hostPathOf (const juce::File& file)
{
    const auto unixNameOf = wineExport<UnixNameOf> ("wine_get_unix_file_name");
    if (unixNameOf == nullptr)
        return {};
    auto* name = unixNameOf (file.getFullPathName().toWideCharPointer());
    if (name == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (name);
    // Wine allocates the name on the process heap and leaves it to the caller to free; the text
    // has been copied into the String by now.
    HeapFree (GetProcessHeap(), 0, name);
    return path;
}

// Goes the other way from hostPathOf: the configured Unix path of Python becomes a path that
// Windows calls accept. An empty File means there is no such interpreter to start, so callers have
// to check for it.
juce::File hostPython()
{
    const auto dosNameOf = wineExport<DosNameOf> ("wine_get_dos_file_name");
    if (dosNameOf == nullptr)
        return {};
    auto* name = dosNameOf (QM_TEST_PYTHON);
    if (name == nullptr)
        return {};
    const auto python = juce::File (juce::String (name));
    HeapFree (GetProcessHeap(), 0, name);
    return python;
}
#else
juce::String hostPathOf (const juce::File& file)
{
    return file.getFullPathName();
}

juce::File hostPython()
{
    return juce::File (QM_TEST_PYTHON);
}
#endif

#if defined(_WIN32)
namespace
{
    // One end of an anonymous pipe stays with us; the other, inheritable, goes to the child.
    struct ChildPipe
    {
        HANDLE ours = nullptr, theirs = nullptr;
        // childReads gives the direction: true for the child's standard input, where we keep the
        // write end, and false for its outputs, where we keep the read end. If the pipe cannot be
        // made both handles stay null, and the close functions then do nothing.
        explicit ChildPipe (bool childReads)
        {
            SECURITY_ATTRIBUTES inherit { sizeof (inherit), nullptr, TRUE };
            HANDLE readEnd = nullptr, writeEnd = nullptr;
            if (! CreatePipe (&readEnd, &writeEnd, &inherit, 0))
                return;
            ours = childReads ? writeEnd : readEnd;
            theirs = childReads ? readEnd : writeEnd;
            // Both ends are created inheritable, so ours has to be taken back. Otherwise the child
            // would also hold the write end of its own input and never see that input end.
            SetHandleInformation (ours, HANDLE_FLAG_INHERIT, 0);
        }
        ~ChildPipe() { closeOurs(); closeTheirs(); }
        void closeOurs() { if (ours != nullptr) { CloseHandle (ours); ours = nullptr; } }
        void closeTheirs() { if (theirs != nullptr) { CloseHandle (theirs); theirs = nullptr; } }
    };

    // The current environment with the changes applied, as CreateProcessW's block: sorted
    // "NAME=value" strings, each ending in a zero, the whole ending in another.
    std::wstring environmentBlock (const juce::StringArray& changes)
    {
        // Names compare without regard to case, as Windows does, so a change to "Path" replaces an
        // inherited "PATH" and does not add a second entry.
        juce::StringPairArray variables (false);
        if (auto* block = GetEnvironmentStringsW())
        {
            for (auto* entry = block; *entry != 0; entry += wcslen (entry) + 1)
            {
                const juce::String text (entry);
                if (text.indexOfChar (1, '=') > 0)
                    variables.set (text.upToFirstOccurrenceOf ("=", false, false), text.fromFirstOccurrenceOf ("=", false, false));
            }
            FreeEnvironmentStringsW (block);
        }
        for (auto& c : changes)
        {
            const auto name = c.upToFirstOccurrenceOf ("=", false, false);
            const auto value = c.fromFirstOccurrenceOf ("=", false, false);
            // A change of the form "NAME=" removes the variable and does not set it to nothing.
            // The POSIX version treats that form alike.
            if (value.isEmpty())
                variables.remove (juce::StringRef (name));
            else
                variables.set (name, value);
        }
        std::wstring result;
        for (int i = 0; i < variables.size(); ++i)
        {
            result += (variables.getAllKeys()[i] + "=" + variables.getAllValues()[i]).toWideCharPointer();
            result.push_back (0);
        }
        result.push_back (0);
        return result;
    }

    // Blocks until the write end is closed everywhere and the pipe is empty, at which point
    // ReadFile fails. It therefore needs a thread of its own for each stream.
    void readAll (HANDLE from, std::string& into)
    {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile (from, buffer, sizeof (buffer), &got, nullptr) && got > 0)
            into.append (buffer, got);
    }
} // namespace

ProcessResult runProcess (const juce::File& program,
                          const juce::StringArray& arguments,
                          const juce::String& standardInput,
                          const juce::StringArray& environment,
                          int timeoutMs)
{
    ProcessResult result;
    ChildPipe in (true), out (false), err (false);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.theirs;
    startup.hStdOutput = out.theirs;
    startup.hStdError = err.theirs;

    // CreateProcessW may write into the command line, so it gets a mutable copy. Windows passes
    // arguments as one string, which is why they are quoted and joined first.
    std::wstring commandLine (qm::platform::windowsCommandLine (program.getFullPathName(), arguments).toWideCharPointer());
    auto block = environmentBlock (environment);
    PROCESS_INFORMATION process {};
    if (! CreateProcessW (program.getFullPathName().toWideCharPointer(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &process))
    {
        result.err = "could not start " + program.getFullPathName() + ": error " + juce::String ((int) GetLastError());
        return result;
    }
    CloseHandle (process.hThread);
    // The child has its own copies now. While ours stayed open, the readers would never see the
    // end of the output, even after the child had exited.
    in.closeTheirs();
    out.closeTheirs();
    err.closeTheirs();

    std::string outText, errText;
    // A pipe holds only a limited amount. Reading the streams one after the other, or writing all
    // input first, could leave the child stuck on a full pipe while we wait on another, so the
    // three transfers run side by side.
    std::thread outReader ([&] { readAll (out.ours, outText); });
    std::thread errReader ([&] { readAll (err.ours, errText); });
    std::thread inWriter ([&, input = standardInput.toStdString()]
    {
        DWORD sent = 0;
        for (size_t done = 0; done < input.size(); done += sent)
            if (! WriteFile (in.ours, input.data() + done, (DWORD) (input.size() - done), &sent, nullptr) || sent == 0)
                break;
        // Closing the write end is the child's end of input. It happens for empty input too, and
        // after a failed write, such as when the child has exited without reading everything.
        in.closeOurs();
    });

    // A negative timeout is raised to 0, since -1 cast to DWORD would be INFINITE.
    // TerminateProcess only asks for the end, so the second wait makes sure that the process is
    // gone.
    if (WaitForSingleObject (process.hProcess, (DWORD) juce::jmax (0, timeoutMs)) == WAIT_TIMEOUT)
    {
        result.timedOut = true;
        TerminateProcess (process.hProcess, 1);
        WaitForSingleObject (process.hProcess, INFINITE);
    }
    // The threads use the pipes and strings of this function, so they must finish before the
    // strings are read and the pipes destroyed.
    inWriter.join();
    outReader.join();
    errReader.join();

    DWORD exitCode = 0;
    GetExitCodeProcess (process.hProcess, &exitCode);
    CloseHandle (process.hProcess);
    // The forced exit code 1 would look like the program's own, so a timeout is reported as -1.
    result.exitCode = result.timedOut ? -1 : (int) exitCode;
    result.out = juce::String::fromUTF8 (outText.data(), (int) outText.size());
    result.err = juce::String::fromUTF8 (errText.data(), (int) errText.size());
    return result;
}
#else
namespace
{
    struct Pipe
    {
        int fds[2] { -1, -1 };
        // Index 0 is the read end and 1 the write end. With O_CLOEXEC the child loses these
        // descriptors when it starts its program and keeps only the copies dup2 makes as 0, 1 and
        // 2, which do not carry the flag.
        Pipe() { [[maybe_unused]] auto r = ::pipe2 (fds, O_CLOEXEC); }
        ~Pipe() { closeBoth(); }
        // Marking a closed end with -1 makes a repeated close harmless; runProcess also uses it to
        // tell which streams are still open.
        void closeEnd (int i) { if (fds[i] >= 0) { ::close (fds[i]); fds[i] = -1; } }
        void closeBoth() { closeEnd (0); closeEnd (1); }
    };

    // Leaves out each inherited variable that a change names, then appends the changes. With {
    // "A=1", "B=" } the inherited A and B both go and only "A=1" is added.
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
    // The pointers are collected in a second pass, once argStorage is complete: growing the vector
    // could move the strings and leave earlier pointers dangling. The storage must then stay
    // untouched until the spawn; envStorage follows the same rule.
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
    // The parent gives up the child's ends, or read would never report the end of the output.
    in.closeEnd (0);
    out.closeEnd (1);
    err.closeEnd (1);

    // posix_spawn returns the error number itself and need not set errno.
    if (spawnError != 0)
    {
        result.err = "could not start " + program.getFullPathName() + ": " + juce::String (std::strerror (spawnError));
        return result;
    }

    std::string input = standardInput.toStdString();
    size_t written = 0;
    // With nothing to send, the child gets its end of input at once. Otherwise writes must not
    // block: with a large input the child may be waiting for us to read its output before it takes
    // more.
    if (input.empty())
        in.closeEnd (1);
    else
        ::fcntl (in.fds[1], F_SETFL, O_NONBLOCK);

    std::string outText, errText;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    ::signal (SIGPIPE, SIG_IGN);

    // Ends when both outputs are closed. Unsent input does not keep it going, as a child may
    // finish without reading it all.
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
        // Closed pipes are left out of the array, so positions shift: once standard output has
        // ended, standard error sits at 0 and input at 1. An index of -1 marks a stream that is
        // not polled.
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (out.fds[0] >= 0) { outIndex = n; fds[n++] = { out.fds[0], POLLIN, 0 }; }
        if (err.fds[0] >= 0) { errIndex = n; fds[n++] = { err.fds[0], POLLIN, 0 }; }
        if (in.fds[1] >= 0) { inIndex = n; fds[n++] = { in.fds[1], POLLOUT, 0 }; }
        // Waits at most 200 ms before the deadline is looked at again. After an interrupting
        // signal the revents fields are still 0, so the round does nothing and the loop goes on.
        if (::poll (fds, (nfds_t) n, (int) juce::jmin (remaining, 200.0)) < 0 && errno != EINTR)
            break;

        // A hang-up can arrive with data still in the pipe, so it leads to a read as well, and the
        // end is closed only when read returns 0 or an error. Each round takes up to 4096 bytes
        // per stream; the rest waits for the next.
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
            // A write may take only part of the input, and the next round goes on from there.
            // Closing the end after the last byte is what lets a child that reads to end of file
            // finish. As SIGPIPE is ignored, a child that has closed its input shows up as a
            // failed write and not as a signal that kills the tests.
            if (sent > 0)
                written += (size_t) sent;
            if (sent < 0 || written >= input.size())
                in.closeEnd (1);
        }
    }
    // Input may still be open if the child closed its outputs first; it has to end before the wait
    // below, or a child still reading would never exit.
    in.closeEnd (1);

    int status = 0;
    ::waitpid (pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which covers the SIGKILL sent on a
    // timeout.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    // Decoded only now, in one piece, because a single read can end in the middle of a multi-byte
    // character.
    result.out = juce::String::fromUTF8 (outText.data(), (int) outText.size());
    result.err = juce::String::fromUTF8 (errText.data(), (int) errText.size());
    return result;
}
#endif
} // namespace qm::test
