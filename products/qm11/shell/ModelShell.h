#pragma once

#include "ProcessorShell.h"

namespace qm
{
/** The shell with a concrete circuit model. The model needs prepare (rate, channels), reset(),
    processChunk (channels, count, samples) and a lastGainReductionDb member. */
template <typename Model> class ModelShell : public ProcessorShell
{
public:
    using ProcessorShell::ProcessorShell;

    Model model;

protected:
    void prepareModel (double sampleRate, int numChannels) override { model.prepare (sampleRate, numChannels); }
    void resetModel() override { model.reset(); }
    float processModelBlock (float* const* channels, int numChannels, int numSamples) override
    {
        float* chunk[maxModelChannels]{};
        for (int start = 0; start < numSamples; start += chunkSize)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                chunk[ch] = channels[ch] + start;
            model.processChunk (chunk, numChannels, juce::jmin (chunkSize, numSamples - start));
        }
        return model.lastGainReductionDb;
    }
};
} // namespace qm
