#include "ProcessorShell.h"

#include "plugin/session/PluginState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm
{
namespace
{
    float sanitise (float x) noexcept
    {
        if (std::abs (x) <= ProcessorShell::inputLimit)
            return x;
        if (!std::isfinite (x))
            return 0.0f;
        return x > 0.0f ? ProcessorShell::inputLimit : -ProcessorShell::inputLimit;
    }

    /** Peak and sum of squares of one channel: single-precision squares summed in double precision,
        as the level tap and the output level both define them. */
    struct ChannelLevel
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;
    };

    ChannelLevel levelOf (const float* samples, int numSamples) noexcept
    {
        ChannelLevel level;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            level.peak = juce::jmax (level.peak, std::abs (x));
            level.sumOfSquares += (double)(x * x);
        }
        return level;
    }

    /** Sanitises one channel in place and measures the result in the same pass. */
    ChannelLevel sanitiseAndMeasure (float* samples, int numSamples) noexcept
    {
        ChannelLevel level;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = sanitise (samples[i]);
            samples[i] = x;
            level.peak = juce::jmax (level.peak, std::abs (x));
            level.sumOfSquares += (double)(x * x);
        }
        return level;
    }

    /** What LevelTap::measure records for the first numChannels channels of a block of numSamples
        (at least 1) samples, from levels measured while the shell passed over the block anyway. */
    void recordLevels (LevelTap& tap, const ChannelLevel* levels, int numChannels, int numSamples) noexcept
    {
        const int count = juce::jlimit (1, 2, numChannels);
        tap.channels.store (count, std::memory_order_relaxed);
        for (int slot = 0; slot < count; ++slot)
            tap.record (slot, levels[slot].peak, (float)std::sqrt (levels[slot].sumOfSquares / (double)numSamples));
    }
} // namespace

ProcessorShell::ProcessorShell (ProductIdentity productIdentity, const ShellParameterIds& shellIds,
                                juce::AudioProcessorValueTreeState::ParameterLayout layout,
                                std::vector<FactoryPreset> factoryPresets)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , identity (std::move (productIdentity))
    , parameters (*this, nullptr, identity.stateType, std::move (layout))
{
    wetAmount.setCurrentAndTargetValue (0.0f);

    mixValue = rawValue (shellIds.mix);
    powerValue = rawValue (shellIds.power);

    SessionConfig config{identity.name, std::move (factoryPresets), shellIds.excludedFromPresets};
    session = std::make_unique<Session> (parameters, std::move (config));
}

ProcessorShell::~ProcessorShell() = default;

std::atomic<float>* ProcessorShell::rawValue (const juce::String& parameterId) const
{
    auto* value = parameters.getRawParameterValue (parameterId);
    jassert (value != nullptr);
    return value;
}

float ProcessorShell::wetTarget (bool bypassedByHost) const noexcept
{
    return !bypassedByHost && powerValue->load (std::memory_order_relaxed) > 0.5f
               ? mixValue->load (std::memory_order_relaxed) * 0.01f
               : 0.0f;
}

bool ProcessorShell::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void ProcessorShell::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int numChannels = juce::jmax (1, getTotalNumOutputChannels());
    // A host announcing no block size still gets a usable oversampler; blocks are split to fit.
    const int hostBlockSize = juce::jmax (1, samplesPerBlock);

    oversampler.reset();
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t)numChannels, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing ((size_t)hostBlockSize);

    preparedBlockSize = hostBlockSize;
    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != 2 * hostBlockSize)
        dryBuffer.setSize (numChannels, 2 * hostBlockSize);

    prepareModel (2.0 * sampleRate, numChannels);
    pushParametersToModel();

    wetAmount.reset ((int)std::floor (2.0 * sampleRate * wetRampSeconds));
    wetAmount.setCurrentAndTargetValue (wetTarget (false));
    awaitingFirstBlock = true;

    const int latency = juce::roundToInt (oversampler->getLatencyInSamples());
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    gainReductionDb.store (0.0f);
}

void ProcessorShell::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processRoad (buffer, false);
}

void ProcessorShell::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework's own bypass would hand the input back undelayed while the latency is still
    // reported, so a bypassed track would run early; the dry road keeps its time.
    processRoad (buffer, true);
}

void ProcessorShell::processRoad (juce::AudioBuffer<float>& buffer, bool bypassedByHost)
{
    const int numSamples = buffer.getNumSamples();

    // Longer blocks than prepared are split rather than grown into (no allocation here).
    if (preparedBlockSize >= 1 && numSamples > preparedBlockSize)
    {
        for (int start = 0; start < numSamples; start += preparedBlockSize)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           juce::jmin (preparedBlockSize, numSamples - start));
            processRoad (part, bypassedByHost);
        }
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    int numChannels = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numChannels <= 0 || numSamples <= 0 || oversampler == nullptr)
        return;
    // A layout change without a new prepareToPlay must not reach past the prepared buffers.
    numChannels = juce::jmin (numChannels, dryBuffer.getNumChannels(), maxModelChannels);

    // Sanitising and the input tap share one pass; a buffer marked clear holds only zeros, which
    // need no sanitising and read 0 (as the tap reads such a buffer).
    ChannelLevel levels[maxModelChannels]{};
    if (!buffer.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
            levels[ch] = sanitiseAndMeasure (buffer.getWritePointer (ch), numSamples);
    recordLevels (meterTaps.input, levels, numChannels, numSamples);

    pushParametersToModel();
    // Powered off or bypassed by the host, the model still runs (switched back, the unit sounds as
    // if it had never been off) but no reduction is read.
    const bool engaged = !bypassedByHost && powerValue->load (std::memory_order_relaxed) > 0.5f;
    if (awaitingFirstBlock)
        wetAmount.setCurrentAndTargetValue (wetTarget (bypassedByHost));
    else
        wetAmount.setTargetValue (wetTarget (bypassedByHost));
    awaitingFirstBlock = false;
    // At full wet with no ramp the processed samples stay as they are: no dry copy, no blend.
    const bool blends = wetAmount.isSmoothing() || wetAmount.getCurrentValue() < fullWet;

    auto hostBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t)numChannels);
    const float reduction = processOversampled (hostBlock, numChannels, blends);
    publishOutputReadings (buffer, numChannels, reduction, engaged);
}

float ProcessorShell::processOversampled (juce::dsp::AudioBlock<float>& hostBlock, int numChannels, bool blends)
{
    auto upBlock = oversampler->processSamplesUp (hostBlock).getSubsetChannelBlock (0, (size_t)numChannels);
    const int upSamples = (int)upBlock.getNumSamples();

    float* up[maxModelChannels]{};
    for (int ch = 0; ch < numChannels; ++ch)
        up[ch] = upBlock.getChannelPointer ((size_t)ch);

    if (blends)
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (up[ch], upSamples, dryBuffer.getWritePointer (ch));

    const bool poison = poisonNextBlock.load (std::memory_order_relaxed) && poisonNextBlock.exchange (false);
    const float reduction = processModelBlock (up, numChannels, upSamples);
    if (poison)
        up[0][0] = std::numeric_limits<float>::quiet_NaN();

    if (blends)
        blendWithDry (up, numChannels, upSamples);

    oversampler->processSamplesDown (hostBlock);
    return reduction;
}

void ProcessorShell::publishOutputReadings (juce::AudioBuffer<float>& buffer, int numChannels, float reduction,
                                            bool engaged)
{
    const int numSamples = buffer.getNumSamples();

    // The output tap and the output level share one pass. One bad block must not poison the next
    // ones, and the readings show silence, never NaN.
    ChannelLevel levels[maxModelChannels]{};
    float level = 0.0f;
    bool finite = std::isfinite (reduction);
    if (!buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            levels[ch] = levelOf (buffer.getReadPointer (ch), numSamples);
            const double rms = std::sqrt (levels[ch].sumOfSquares / (double)numSamples);
            finite = finite && std::isfinite (rms);
            if (finite)
                level = juce::jmax (level, (float)rms);
        }
    }

    if (!finite)
    {
        buffer.clear();
        resetModel();
        oversampler->reset();
        level = 0.0f;
        reduction = 0.0f;
        for (auto& l : levels)
            l = {};
    }

    const float blockReduction = engaged ? reduction : 0.0f;
    gainReductionDb.store (blockReduction, std::memory_order_relaxed);
    recordLevels (meterTaps.output, levels, numChannels, numSamples);
    meterTaps.holdReduction (blockReduction);

    outputLevelDb.store (level > 0.0f ? juce::jmax (20.0f * std::log10 (level), levelFloorDb) : levelFloorDb,
                         std::memory_order_relaxed);
}

void ProcessorShell::blendWithDry (float* const* channels, int numChannels, int numSamples) noexcept
{
    const float* dry[maxModelChannels]{};
    for (int ch = 0; ch < numChannels; ++ch)
        dry[ch] = dryBuffer.getReadPointer (ch);

    int i = 0;
    // The ramp advances once per oversampled sample.
    for (; i < numSamples && wetAmount.isSmoothing(); ++i)
    {
        const float wet = wetAmount.getNextValue();
        if (wet < fullWet)
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = wet * channels[ch][i] + (1.0f - wet) * dry[ch][i];
    }

    // Past the ramp the wet amount holds still.
    const float wet = wetAmount.getCurrentValue();
    if (i < numSamples && wet < fullWet)
    {
        const float dryAmount = 1.0f - wet;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = channels[ch];
            const float* in = dry[ch];
            for (int j = i; j < numSamples; ++j)
                out[j] = wet * out[j] + dryAmount * in[j];
        }
    }
}

void ProcessorShell::reset()
{
    resetModel();
    if (oversampler != nullptr)
        oversampler->reset();
    wetAmount.setCurrentAndTargetValue (wetAmount.getTargetValue());
}

int32_t ProcessorShell::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    return editorProbe.queryInterface (iid, obj);
}

void ProcessorShell::getStateInformation (juce::MemoryBlock& destData)
{
    pluginstate::save (parameters, *session, destData);
}

void ProcessorShell::setStateInformation (const void* data, int sizeInBytes)
{
    pluginstate::restore (data, sizeInBytes, parameters, *session);
}
} // namespace qm
