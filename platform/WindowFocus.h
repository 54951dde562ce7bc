#pragma once

#include <juce_core/juce_core.h>

// Handing the keyboard focus to one of the program's own windows.
namespace qm::platform
{
/** Gives the keyboard focus to a native window of this program (an X11 window id here) at the
    server's current time, so the request is never dropped as older than the last focus change;
    the window gets a fresh focus-in even when it had the focus already. False when there is no
    display or the window is not one. Where the window system hands the focus over by itself
    (Windows, macOS) this does nothing. */
bool focusNativeWindow (void* nativeWindowHandle);
} // namespace qm::platform
