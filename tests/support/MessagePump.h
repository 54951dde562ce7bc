#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own single step of its message loop (every platform has one); the modal loop
// helpers that wrap it are compiled out here.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qm::test
{
/** Runs posted messages and timers on the calling (message) thread until the condition holds or
    timeoutMs passes; returns the condition's last value. */
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

/** Runs posted messages and timers for a while. */
inline void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
} // namespace qm::test
