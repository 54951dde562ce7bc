/*
 * Gives a program its command-line side: arguments as UTF-8, standard streams joined to the
 * parent's console, and line input with optional hidden typing. On Windows readStandardInputLine
 * first asks the console for UTF-16 text and turns to std::cin when input is a pipe or file;
 * elsewhere std::cin serves both. The echo guard spans the whole read, so each return path puts
 * the terminal mode back.
 */
#include "Console.h"

#include <cstdio>
#include <iostream>
#include <string>

#if JUCE_WINDOWS
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace qm::platform
{
bool standardInputIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stdin)) != 0;
#else
    return ::isatty (STDIN_FILENO) != 0;
#endif
}

namespace
{
    // Turns echo off for its lifetime and puts the terminal back as it found it.
    class ScopedEchoOff
    {
    public:
        explicit ScopedEchoOff (bool wanted)
        {
            if (!wanted)
                return;
#if JUCE_WINDOWS
            handle = GetStdHandle (STD_INPUT_HANDLE);
            // GetConsoleMode fails on a pipe or file; active then stays false and the destructor
            // does not write back a mode that was never read.
            if (GetConsoleMode (handle, &previous))
                active = SetConsoleMode (handle, previous & ~static_cast<DWORD> (ENABLE_ECHO_INPUT)) != 0;
#else
            if (::tcgetattr (STDIN_FILENO, &previous) == 0)
            {
                auto quiet = previous;
                quiet.c_lflag &= ~static_cast<tcflag_t> (ECHO);
                // ECHONL still shows the Enter key's line break, so the next output starts on a
                // fresh line.
                quiet.c_lflag |= ECHONL;
                // TCSAFLUSH also throws away input typed but not yet read, so keys pressed before
                // the prompt do not become part of the hidden answer.
                active = ::tcsetattr (STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
            }
#endif
        }

        ~ScopedEchoOff()
        {
            if (!active)
                return;
#if JUCE_WINDOWS
            SetConsoleMode (handle, previous);
#else
            ::tcsetattr (STDIN_FILENO, TCSAFLUSH, &previous);
#endif
        }

    private:
        bool active = false;
#if JUCE_WINDOWS
        HANDLE handle = nullptr;
        DWORD previous = 0;
#else
        termios previous{};
#endif
    };

#if JUCE_WINDOWS
    // A console hands out UTF-16 text whatever its code page; a pipe or file gives bytes.
    bool readConsoleLine (juce::String& line)
    {
        const auto input = GetStdHandle (STD_INPUT_HANDLE);
        DWORD mode = 0;
        // A false here has consumed no input, so the caller can still read the line as bytes.
        if (input == INVALID_HANDLE_VALUE || ! GetConsoleMode (input, &mode))
            return false;
        std::wstring text;
        wchar_t c = 0;
        DWORD got = 0;
        // One UTF-16 unit per call leaves everything after the line feed for the next read; a
        // surrogate pair arrives as two units and is whole again in text.
        while (ReadConsoleW (input, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
            if (c != L'\r')
                text.push_back (c);
        line = juce::String (text.c_str());
        return true;
    }
#endif
} // namespace

Utf8Arguments::Utf8Arguments (int argc, char** argv)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 0; i < count; ++i)
            storage.push_back (juce::String (wide[i]).toStdString());
        LocalFree (wide);
    }
   #else
    storage.assign (argv, argv + argc);
   #endif
    // Pointers are taken only when storage is complete, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (auto& s : storage)
        pointers.push_back (s.data());
    // The closing null matches argv's convention and is left out of count(): three arguments make
    // four pointers.
    pointers.push_back (nullptr);
}

bool attachToParentConsole()
{
   #if JUCE_WINDOWS
    // Output already going to a pipe or file stays there.
    const auto output = GetStdHandle (STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType (output) != FILE_TYPE_UNKNOWN)
        return true;
    if (! AttachConsole (ATTACH_PARENT_PROCESS))
        return false;
    // Attaching alone does not rebind the C streams, so each is reopened on the console's own
    // device name.
    std::freopen ("CONOUT$", "w", stdout);
    std::freopen ("CONOUT$", "w", stderr);
    std::freopen ("CONIN$", "r", stdin);
    std::cout.clear();
    std::cerr.clear();
    std::cin.clear();
    // The program writes UTF-8.
    SetConsoleOutputCP (CP_UTF8);
    return true;
   #else
    return true;
   #endif
}

juce::String readStandardInputLine (bool hideTyping)
{
    const ScopedEchoOff echoOff (hideTyping && standardInputIsTerminal());
   #if JUCE_WINDOWS
    if (juce::String line; readConsoleLine (line))
        return line;
   #endif
    std::string line;
    // A last line without a line break still succeeds; getline fails only when the input ends
    // before any character.
    if (!std::getline (std::cin, line))
        return {};
    return juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()));
}
} // namespace qm::platform
