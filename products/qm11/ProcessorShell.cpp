/*
 * Wraps a mono or stereo audio model in what a plugin needs: limited input, 2x oversampling, a
 * dry/wet mix that doubles as the power switch, meter readings and saved state. The model is
 * reached through prepareModel, pushParametersToModel, processModelChunk and resetModel.
 * prepareToPlay has to come first, as it builds the oversampler and dry buffer; without an
 * oversampler processBlock just clears outputs that have no input. Readings leave the audio thread
 * through atomics and the meter taps.
 */
#include "ProcessorShell.h"

#include <cmath>
#include <limits>

namespace qm
{
namespace
{
    // Root mean square of one channel: single-precision squares summed in double precision.
    double channelRms (const float* samples, int numSamples) noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double)(samples[i] * samples[i]);
        // Needs at least one sample. A NaN anywhere makes the result NaN, and a sample above about
        // 1.8e19 overflows when squared, so one finite test on the result covers the whole
        // channel.
        return std::sqrt (sum / (double)numSamples);
    }

    float sanitise (float x) noexcept
    {
        // NaN fails this comparison and reaches the next test. Infinities become silence there
        // too, so the limit below applies to finite values.
        if (std::abs (x) <= ProcessorShell::inputLimit)
            return x;
        if (!std::isfinite (x))
            return 0.0f;
        return x > 0.0f ? ProcessorShell::inputLimit : -ProcessorShell::inputLimit;
    }
} // namespace

ProcessorShell::ProcessorShell (ProductIdentity productIdentity,
                                juce::AudioProcessorValueTreeState::ParameterLayout layout,
                                std::vector<FactoryPreset> factoryPresets)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , identity (std::move (productIdentity))
    , parameters (*this, nullptr, identity.stateType, std::move (layout))
{
    wetAmount.setCurrentAndTargetValue (0.0f);

    // Looked up once so that the audio thread reads plain atomics instead of searching by id. The
    // layout must contain both ids, since wetTarget loads them without a null test.
    mixValue = rawValue ("mix");
    powerValue = rawValue ("power");

    SessionConfig config{identity.name, std::move (factoryPresets), {"power", "meter"}};
    session = std::make_unique<Session> (parameters, std::move (config));
}

ProcessorShell::~ProcessorShell() = default;

std::atomic<float>* ProcessorShell::rawValue (const char* parameterId) const
{
    auto* value = parameters.getRawParameterValue (parameterId);
    jassert (value != nullptr);
    return value;
}

float ProcessorShell::wetTarget() const noexcept
{
    // A mix of 35 gives 0.35 with power on. Power off is a wet target of 0, so switching fades
    // over the same ramp as a mix change.
    return powerValue->load (std::memory_order_relaxed) > 0.5f ? mixValue->load (std::memory_order_relaxed) * 0.01f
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
    // The factor argument is a power of two, so 1 means 2x. The last argument asks for a
    // whole-sample latency, which the rounding below then reports exactly.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t)numChannels, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing ((size_t)hostBlockSize);

    preparedBlockSize = hostBlockSize;
    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != 2 * hostBlockSize)
        dryBuffer.setSize (numChannels, 2 * hostBlockSize);

    prepareModel (2.0 * sampleRate, numChannels);
    pushParametersToModel();

    // The ramp is stepped once per oversampled sample, so its length is counted at the doubled
    // rate.
    wetAmount.reset ((int)std::floor (2.0 * sampleRate * wetRampSeconds));
    wetAmount.setCurrentAndTargetValue (wetTarget());

    const int latency = juce::roundToInt (oversampler->getLatencyInSamples());
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    gainReductionDb.store (0.0f);
}

void ProcessorShell::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();

    // Longer blocks than prepared are split rather than grown into (no allocation here).
    if (preparedBlockSize >= 1 && numSamples > preparedBlockSize)
    {
        // With 512 prepared, 1200 samples run as 512, 512 and 176. Each part is a view of the same
        // memory and publishes its own readings, so the last part's gain reduction and level
        // remain.
        for (int start = 0; start < numSamples; start += preparedBlockSize)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           juce::jmin (preparedBlockSize, numSamples - start));
            processBlock (part, midi);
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

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = sanitise (samples[i]);
    }

    meterTaps.input.measure (buffer, numChannels);

    pushParametersToModel();
    const bool powerOn = powerValue->load (std::memory_order_relaxed) > 0.5f;
    wetAmount.setTargetValue (wetTarget());

    auto hostBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t)numChannels);
    // upBlock points into the oversampler's own memory: the model and the mix work on it in place,
    // and processSamplesDown later reads it from there.
    auto upBlock = oversampler->processSamplesUp (hostBlock).getSubsetChannelBlock (0, (size_t)numChannels);
    const int upSamples = (int)upBlock.getNumSamples();

    // The dry signal is taken after upsampling so that it shares the wet signal's filter delay;
    // mixing in undelayed input would cause comb filtering.
    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, upBlock.getChannelPointer ((size_t)ch), upSamples);

    // The cheap load comes first; the exchange then takes the request, so it affects one block.
    const bool poison = poisonNextBlock.load (std::memory_order_relaxed) && poisonNextBlock.exchange (false);
    float* chunk[maxModelChannels]{};
    float reduction = 0.0f;

    for (int start = 0; start < upSamples; start += chunkSize)
    {
        const int length = juce::jmin (chunkSize, upSamples - start);
        for (int ch = 0; ch < numChannels; ++ch)
            chunk[ch] = upBlock.getChannelPointer ((size_t)ch) + start;

        // The model runs with power off too, so its state keeps following the signal. The last
        // chunk's reduction stands for the block.
        reduction = processModelChunk (chunk, numChannels, length);
        if (poison && start == 0)
            chunk[0][0] = std::numeric_limits<float>::quiet_NaN();

        for (int i = 0; i < length; ++i)
        {
            // Advanced even when fully wet, once for all channels, so the ramp keeps time and the
            // channels stay matched.
            const float wet = wetAmount.getNextValue();
            if (wet < fullWet)
                for (int ch = 0; ch < numChannels; ++ch)
                    chunk[ch][i] = wet * chunk[ch][i] + (1.0f - wet) * dryBuffer.getSample (ch, start + i);
        }
    }

    oversampler->processSamplesDown (hostBlock);

    // One bad block must not poison the next ones, and the readings show silence, never NaN.
    float level = 0.0f;
    bool finite = std::isfinite (reduction);
    if (!buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double rms = channelRms (buffer.getReadPointer (ch), numSamples);
            finite = finite && std::isfinite (rms);
            if (finite)
                level = juce::jmax (level, (float)rms);
        }
    }

    if (!finite)
    {
        // A NaN could linger in the model and the filters, so both are reset along with silencing
        // the block.
        buffer.clear();
        resetModel();
        oversampler->reset();
        level = 0.0f;
        reduction = 0.0f;
    }

    // With power off the running model may still report a reduction that is not heard, so the
    // reading is zero.
    const float blockReduction = powerOn ? reduction : 0.0f;
    gainReductionDb.store (blockReduction, std::memory_order_relaxed);
    meterTaps.output.measure (buffer, numChannels);
    meterTaps.holdReduction (blockReduction);

    // The loudest channel counts: an RMS of 0.5 reads -6.02 dB. Zero goes straight to the floor,
    // as its logarithm is minus infinity.
    outputLevelDb.store (level > 0.0f ? juce::jmax (20.0f * std::log10 (level), levelFloorDb) : levelFloorDb,
                         std::memory_order_relaxed);
}

void ProcessorShell::reset()
{
    resetModel();
    if (oversampler != nullptr)
        oversampler->reset();
    // Ends a ramp in progress, so sound after the reset starts at the target mix.
    wetAmount.setCurrentAndTargetValue (wetAmount.getTargetValue());
}

juce::AudioProcessorEditor* ProcessorShell::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void ProcessorShell::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState takes the tree's own lock for the copy and releases it.
    auto state = parameters.copyState();
    state.setProperty ("stateVersion", 1, nullptr);
    session->writeToState (state);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ProcessorShell::replaceNonFiniteValues (juce::ValueTree& state) const
{
    // A stored "nan" would reach the parameter as a NaN; such a value reads as the default.
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
    for (auto child : state)
    {
        if (!child.hasType (paramType))
            continue;
        auto* parameter = parameters.getParameter (child[idProperty].toString());
        // The tree stores real values while the default is normalised, hence the conversion. Ids
        // without a parameter are left alone.
        if (parameter != nullptr && !std::isfinite ((double)child[valueProperty]))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }
}

void ProcessorShell::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    // Values are repaired before replaceState hands them to the parameters; the session reads the
    // new tree last.
    replaceNonFiniteValues (state);
    parameters.replaceState (state);
    session->restoreFromState (parameters.state);
}
} // namespace qm
