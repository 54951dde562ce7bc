#pragma once

#include <juce_core/juce_core.h>

namespace qmh
{
/** The outcome of one service call: whether it worked and one sentence for the user, shown as it
    stands (empty when there is nothing to say). Services never throw; failures are values. */
struct Result
{
    bool ok = false;
    juce::String message;
};
} // namespace qmh
