#include "Console.h"

#include <iostream>
#include <string>

#if JUCE_WINDOWS
#include <io.h>
#include <windows.h>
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
            if (GetConsoleMode (handle, &previous))
                active = SetConsoleMode (handle, previous & ~static_cast<DWORD> (ENABLE_ECHO_INPUT)) != 0;
#else
            if (::tcgetattr (STDIN_FILENO, &previous) == 0)
            {
                auto quiet = previous;
                quiet.c_lflag &= ~static_cast<tcflag_t> (ECHO);
                quiet.c_lflag |= ECHONL;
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
} // namespace

juce::String readStandardInputLine (bool hideTyping)
{
    const ScopedEchoOff echoOff (hideTyping && standardInputIsTerminal());
    std::string line;
    if (!std::getline (std::cin, line))
        return {};
    return juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()));
}
} // namespace qm::platform
