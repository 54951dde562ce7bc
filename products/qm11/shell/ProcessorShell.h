#pragma once

#include "plugin/session/MeterTaps.h"
#include "plugin/session/PresetTypes.h"
#include "plugin/session/Session.h"
#include "plugin/ui/EditorProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qm
{
/** What tells one product's processor from another's at the shell level. */
struct ProductIdentity
{
    juce::String name;          // the plug-in's name and the session's product name
    juce::Identifier stateType; // root of the parameter tree and of the state chunk
};

/** The ids of the product's parameters that the shell itself reads or hands on. */
struct ShellParameterIds
{
    juce::String mix;                      // float 0..100: the wet amount in percent
    juce::String power;                    // bool: off sends the wet amount and the reduction reading to 0
    juce::StringArray excludedFromPresets; // handed to the session
};

/** The audio processor both compressors share: stereo or mono buses, the parameter tree, the meter
    taps, a 2x oversampled model run in chunks of 32 samples with a ramped dry/wet blend, the
    level readings for the panel and the state chunk.

    A product derives from ModelShell<ItsModel> (ModelShell.h) and supplies its identity, the ids
    the shell reads, its parameter layout and factory presets to the constructor, looks up its own
    raw parameter values and implements pushParametersToModel.

    The audio thread never allocates, locks or waits in here: every buffer is sized by
    prepareToPlay and longer host blocks are split. The processor has no lock of its own. */
class ProcessorShell : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    ProcessorShell (ProductIdentity identity, const ShellParameterIds& shellIds,
                    juce::AudioProcessorValueTreeState::ParameterLayout layout,
                    std::vector<FactoryPreset> factoryPresets);
    ~ProcessorShell() override;

    const juce::String getName() const override { return identity.name; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** The host's own bypass: the power-off road, the input delayed by the reported latency, with
        the same glide in and out. "power" stays as it is. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** The tools' editor probe; nothing else. */
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

    /** Hands the model the current parameter values; called once per block and by prepareToPlay. */
    virtual void pushParametersToModel() = 0;

    /** Test seam: the next block's model output gets a NaN, as a failing model would produce. */
    void poisonNextBlockForTesting() noexcept { poisonNextBlock.store (true); }

    static constexpr int chunkSize = 32;
    static constexpr int maxModelChannels = 8;
    static constexpr float fullWet = 0.9999f;
    static constexpr float inputLimit = 1000.0f;
    static constexpr float levelFloorDb = -100.0f;
    static constexpr double wetRampSeconds = 0.02;

    const ProductIdentity identity;

    juce::AudioProcessorValueTreeState parameters;
    /** Presets, A/B slots and undo; created at the end of construction and never null afterwards.
        Declared after the tree so that it goes first. */
    std::unique_ptr<Session> session;
    MeterTaps meterTaps;

    /** Gain reduction of the last block in dB (0 while the unit is powered off), for the panel's meter. */
    std::atomic<float> gainReductionDb{0.0f};
    /** Output level of the last block in dB, floor -100, for the panel's meter. */
    std::atomic<float> outputLevelDb{levelFloorDb};

protected:
    /** The raw value of a parameter of the layout; a missing id is a programming error. */
    std::atomic<float>* rawValue (const juce::String& parameterId) const;

    // The model, as ModelShell forwards it.
    virtual void prepareModel (double sampleRate, int numChannels) = 0;
    virtual void resetModel() = 0;
    /** Runs the model in place over the whole upsampled block, chunk by chunk; returns its gain
        reduction after the last chunk. One call per block keeps virtual calls off the sample loop. */
    virtual float processModelBlock (float* const* channels, int numChannels, int numSamples) = 0;

private:
    void processRoad (juce::AudioBuffer<float>& buffer, bool bypassedByHost);
    /** Up-samples the block, runs the model and the dry blend, and down-samples in place; returns
        the model's gain reduction. */
    float processOversampled (juce::dsp::AudioBlock<float>& hostBlock, int numChannels, bool blends);
    /** The output tap, the output level and the reduction reading of a processed block; a block
        that came out non-finite is silenced and the model reset. */
    void publishOutputReadings (juce::AudioBuffer<float>& buffer, int numChannels, float reduction, bool engaged);
    float wetTarget (bool bypassedByHost) const noexcept;
    void blendWithDry (float* const* channels, int numChannels, int numSamples) noexcept;

    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* powerValue = nullptr;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int preparedBlockSize = 0;
    /** Set by prepareToPlay: the first block takes its wet amount at once (the fresh oversampler
        has nothing to glide from), so an instance bypassed from the start never sounds processed. */
    bool awaitingFirstBlock = false;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetAmount;
    std::atomic<bool> poisonNextBlock{false};
    ui::EditorProbe editorProbe{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorShell)
};

} // namespace qm
