#pragma once

#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Real pointer and keyboard input through the X server's test extension (xdotool), for tests
// inside scripts/with-display.sh. Each call keeps the message loop running while it waits.
namespace qm::test
{
/** Runs xdotool with the arguments; true when it succeeded. */
inline bool runXdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command ("xdotool");
    command.addArray (arguments);
    if (!process.start (command, 0))
        return false;
    pumpMessagesUntil ([&] { return !process.isRunning(); }, 5000);
    return process.getExitCode() == 0;
}

inline void xdotool (const juce::StringArray& arguments)
{
    EXPECT_TRUE (runXdotool (arguments)) << arguments.joinIntoString (" ");
}

/** Moves the pointer to a point on the screen and waits until the server has it there. */
inline void movePointerTo (juce::Point<int> screenPoint)
{
    xdotool ({"mousemove", "--sync", juce::String (screenPoint.x), juce::String (screenPoint.y)});
    pumpMessagesFor (60);
}

/** A real click of the left button at a point on the screen. */
inline void clickAt (juce::Point<int> screenPoint)
{
    movePointerTo (screenPoint);
    xdotool ({"click", "1"});
    pumpMessagesFor (60);
}

/** A real drag with the left button from one point on the screen to another, in steps. */
inline void dragFromTo (juce::Point<int> from, juce::Point<int> to, int steps = 12)
{
    movePointerTo (from);
    xdotool ({"mousedown", "1"});
    pumpMessagesFor (60);
    for (int i = 1; i <= steps; ++i)
        movePointerTo (from + (to - from) * i / steps);
    xdotool ({"mouseup", "1"});
    pumpMessagesFor (60);
}
} // namespace qm::test
