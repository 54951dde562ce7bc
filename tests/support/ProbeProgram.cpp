// A small Windows program the tests start, to see what a started program receives.
//   probe --echo-input   reads a line of standard input, prints "<line>-<QM_PROBE>", writes "err"
//                        to standard error and exits with 3
//   probe FILE ARGS...   writes ARGS as Windows split its command line to FILE (UTF-8, each
//                        argument ended by a zero byte)
//   probe                writes "started" to the file QM_PROBE_MARKER names, as a started
//                        installer would
// Files are written under a temporary name and then renamed, so a test never reads half a file.
// Only the C library's stdio, so the program stays small enough to stand in for an installer.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
std::string utf8Of (const wchar_t* text)
{
    const int length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) (length > 0 ? length : 1), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.pop_back(); // the terminating zero
    return result;
}

int writeFile (const std::wstring& target, const std::string& text)
{
    const std::wstring partial = target + L".part";
    const auto file = CreateFileW (partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    WriteFile (file, text.data(), (DWORD) text.size(), &written, nullptr);
    CloseHandle (file);
    return MoveFileExW (partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
} // namespace

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    if (arguments == nullptr)
        return 2;

    if (count == 1)
    {
        wchar_t marker[MAX_PATH] {};
        if (GetEnvironmentVariableW (L"QM_PROBE_MARKER", marker, MAX_PATH) == 0)
            return 2;
        return writeFile (marker, "started");
    }

    if (std::wstring (arguments[1]) == L"--echo-input")
    {
        char line[1024] {};
        if (std::fgets (line, sizeof (line), stdin) == nullptr)
            line[0] = 0;
        line[std::strcspn (line, "\r\n")] = 0;
        wchar_t probe[256] {};
        GetEnvironmentVariableW (L"QM_PROBE", probe, 256);
        std::printf ("%s-%s\n", line, utf8Of (probe).c_str());
        std::fprintf (stderr, "err\n");
        return 3;
    }

    std::string text;
    for (int i = 2; i < count; ++i)
        text += utf8Of (arguments[i]) + '\0';
    return writeFile (arguments[1], text);
}
