#pragma once

#include <support/SilentProcessor.h>

#include <plugin/session/Session.h>
#include <support/TestEnvironment.h>

#include <gmock/gmock.h>

#include <memory>
#include <vector>

namespace qm::test
{
/** The product the test processor plays. */
inline const juce::String productName = "QM-11";

/** 16 factory presets: 0 is all defaults, preset i sets "input" to i and "ratio" to i % 4. */
std::vector<FactoryPreset> testFactoryPresets();
SessionConfig testConfig (const juce::String& product = productName, bool withFactoryPresets = true);

/** A small processor that saves and restores its state through the products' own state code.
    Parameters in order: input, output,
    attack (skewed), ratio (choice), colour (switch), power (switch), meter (choice). */
class TestProcessor final : public SilentProcessor
{
public:
    explicit TestProcessor (SessionConfig config = testConfig());
    ~TestProcessor() override;

    juce::AudioProcessorValueTreeState tree;
    std::unique_ptr<Session> session;

    juce::RangedAudioParameter& param (const juce::String& id) { return *tree.getParameter (id); }
    int indexOf (const juce::String& id) { return param (id).getParameterIndex(); }
    /** Sets a value the way the editor does: one gesture on the message thread. */
    void userSets (const juce::String& id, float normalised);

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& block) { setStateInformation (block.getData(), (int)block.getSize()); }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
};

/** What the host hears from the processor: gesture begins, values and gesture ends. */
class GestureRecorder final : public juce::AudioProcessorListener
{
public:
    explicit GestureRecorder (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~GestureRecorder() override { processor.removeListener (this); }

    struct Event
    {
        char kind; // 'b' begin, 's' set, 'e' end
        int index;
        float value;
    };
    std::vector<Event> events;

    /** True when every set value came inside its own begin/end pair. */
    bool allSetsAreCompleteGestures() const;
    int numSets() const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({'s', index, value});
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({'b', index, 0.0f});
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({'e', index, 0.0f});
    }

private:
    juce::AudioProcessor& processor;
};

/** Counts the session's change messages once they are delivered. */
class ChangeCounter final : public juce::ChangeListener
{
public:
    explicit ChangeCounter (Session& s)
        : session (s)
    {
        session.addChangeListener (this);
    }
    ~ChangeCounter() override { session.removeChangeListener (this); }

    /** Delivers pending change messages and returns how many callbacks arrived since the last call. */
    int take();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

private:
    Session& session;
    int count = 0;
};

/** Removes the per-user files the session writes (settings, presets, trash) before each test. */
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File presetFolder (const juce::String& product = productName) const;
    juce::File settingsFile (const juce::String& product = productName) const;
    /** Writes a preset document into the user preset folder (or any file) as given. */
    static juce::File writeFile (const juce::File& file, const juce::String& text);
    static juce::String presetText (const juce::String& name, const juce::String& params,
                                    const juce::String& product = productName);
};

bool valuesNear (const std::vector<float>& a, const std::vector<float>& b);
} // namespace qm::test
