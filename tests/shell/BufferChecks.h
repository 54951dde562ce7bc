#pragma once
// Sample-level comparisons of rendered audio, shared by the in-process and the host-level tests.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace qm::test
{
/** The largest difference between a and b over the samples from `from` up to `to`, every channel. */
inline float largestDifferenceBetween (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from,
                                       int to)
{
    float largest = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = juce::jmax (0, from); i < juce::jmin (to, a.getNumSamples(), b.getNumSamples()); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

/** The largest second difference over every channel from `from` on: a click stands out of a
    smooth signal's curvature. */
inline float largestBend (const juce::AudioBuffer<float>& buffer, int from)
{
    float largest = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = juce::jmax (2, from); i < buffer.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    }
    return largest;
}
} // namespace qm::test
