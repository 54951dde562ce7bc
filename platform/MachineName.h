#pragma once

#include <juce_core/juce_core.h>

namespace qm::platform
{
/** The computer's host name, or the operating system's name when the host name is empty. */
juce::String machineName();
} // namespace qm::platform
