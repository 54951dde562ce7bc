// A small Windows program the tests start to run a command in a console of its own, as from a
// console window:
//   console TYPED COMMANDLINE   opens a new console, queues TYPED and Enter as key presses in its
//                               input, runs COMMANDLINE there with the console as its standard
//                               streams, then writes the text the console's screen shows (one
//                               line each, trailing blanks dropped) to this program's own
//                               standard output and exits with the command's exit code
// Keys queued ahead wait in the console's input; the console echoes them only when a read takes
// them, under the mode the reader has set by then. Exit code 125: no console or no command.
// Under Wine the console is a window, so it needs a display.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::string utf8Of (const std::wstring& text)
{
    const int length = WideCharToMultiByte (CP_UTF8, 0, text.c_str(), (int) text.size(), nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) (length > 0 ? length : 0), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.c_str(), (int) text.size(), result.data(), length, nullptr, nullptr);
    return result;
}

std::vector<INPUT_RECORD> keyPresses (const std::wstring& text)
{
    std::vector<INPUT_RECORD> keys;
    for (const auto c : text)
        for (const BOOL down : { TRUE, FALSE })
        {
            INPUT_RECORD key {};
            key.EventType = KEY_EVENT;
            key.Event.KeyEvent.bKeyDown = down;
            key.Event.KeyEvent.wRepeatCount = 1;
            key.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            key.Event.KeyEvent.uChar.UnicodeChar = c;
            keys.push_back (key);
        }
    return keys;
}

std::string screenText (HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (! GetConsoleScreenBufferInfo (screen, &info))
        return {};
    std::string text;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y)
    {
        std::wstring line ((size_t) info.dwSize.X, L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW (screen, line.data(), (DWORD) line.size(), { 0, y }, &got);
        line.resize (got);
        while (! line.empty() && line.back() == L' ')
            line.pop_back();
        text += utf8Of (line) + "\n";
    }
    return text;
}
} // namespace

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3)
    {
        std::fprintf (stderr, "usage: console TYPED COMMANDLINE\n");
        return 2;
    }

    // The report goes where this program's output went before it had a console.
    const auto report = GetStdHandle (STD_OUTPUT_HANDLE);
    FreeConsole();
    if (! AllocConsole())
    {
        std::fprintf (stderr, "console: no console (error %lu)\n", GetLastError());
        return 125;
    }
    SECURITY_ATTRIBUTES inherit { sizeof (inherit), nullptr, TRUE };
    const auto input = CreateFileW (L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
    const auto screen = CreateFileW (L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, 0, nullptr);
    const auto keys = keyPresses (std::wstring (arguments[1]) + L"\r");
    DWORD queued = 0;
    if (input == INVALID_HANDLE_VALUE || screen == INVALID_HANDLE_VALUE
        || ! WriteConsoleInputW (input, keys.data(), (DWORD) keys.size(), &queued) || queued != keys.size())
    {
        std::fprintf (stderr, "console: the console takes no input (error %lu)\n", GetLastError());
        return 125;
    }

    // As a console's shell starts a program: the console as its standard streams.
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    std::wstring commandLine (arguments[2]);
    PROCESS_INFORMATION process {};
    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        std::fprintf (stderr, "console: could not start the command (error %lu)\n", GetLastError());
        return 125;
    }
    CloseHandle (process.hThread);
    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD exitCode = 125;
    GetExitCodeProcess (process.hProcess, &exitCode);
    CloseHandle (process.hProcess);

    const auto text = screenText (screen);
    DWORD written = 0;
    WriteFile (report, text.data(), (DWORD) text.size(), &written, nullptr);
    return (int) exitCode;
}
