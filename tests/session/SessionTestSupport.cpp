/*
 * Builds what the session tests share: a processor that joins a small parameter tree to a real
 * session, listeners that record what reaches the host and the session's observers, and cleanup of
 * files on disk. State leaves through saveState and comes back through setStateInformation, and
 * both hand the tree and the session together to the pluginstate functions. The tree must exist
 * before the session and outlive it. The fixture wipes the same Quillmere folders its path helpers
 * point into, so files from one test don't reach the next.
 */
#include "SessionTestSupport.h"

#include <platform/Folders.h>
#include <platform/Trash.h>
#include <plugin/session/PluginState.h>
#include <plugin/session/PresetFiles.h>

namespace qm::test
{
std::vector<FactoryPreset> testFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    presets.push_back ({{}, "Init", {}});
    // Presets 1 to 7 are filed under "Drums", 8 to 15 under "Vocals". Preset 5 has input 5 and
    // ratio 5 % 4 = 1, the index of "8:1"; the remainder keeps ratio inside its four choices.
    for (int i = 1; i < 16; ++i)
        presets.push_back ({i < 8 ? "Drums" : "Vocals",
                            "Factory " + juce::String (i),
                            {{"input", (float)i}, {"ratio", (float)(i % 4)}}});
    return presets;
}

SessionConfig testConfig (const juce::String& product, bool withFactoryPresets)
{
    SessionConfig config;
    config.productName = product;
    if (withFactoryPresets)
        config.factoryPresets = testFactoryPresets();
    config.excludedIds = {"power", "meter"};
    return config;
}

namespace
{
    juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"input", 1}, "Input",
                                                                 juce::NormalisableRange<float> (-20.0f, 20.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"output", 1}, "Output",
                                                                 juce::NormalisableRange<float> (-20.0f, 20.0f), 0.0f));
        // The skew of 0.3 puts the default of 100 near the middle: (80 / 780) ^ 0.3 is about 0.505
        // normalised, where a linear range would give about 0.103.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{"attack", 1}, "Attack", juce::NormalisableRange<float> (20.0f, 800.0f, 0.0f, 0.3f),
            100.0f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"ratio", 1}, "Ratio",
                                                                  juce::StringArray{"4:1", "8:1", "12:1", "20:1"}, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"colour", 1}, "Colour", false));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"power", 1}, "Power", true));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"meter", 1}, "Meter",
                                                                  juce::StringArray{"GR", "Input", "Output"}, 0));
        return layout;
    }
} // namespace

TestProcessor::TestProcessor (SessionConfig config)
    : SilentProcessor ("Test")
    , tree (*this, nullptr, "QM11", makeLayout())
{
    session = std::make_unique<Session> (tree, std::move (config));
}

TestProcessor::~TestProcessor()
{
    // Reverse declaration order gives the same sequence today; the explicit reset keeps it if the
    // members are ever rearranged.
    session.reset(); // before the parameter tree
}

// The id must be in the layout, because param dereferences the lookup. The value is normalised:
// 0.3 on "output" is -20 + 0.3 * 40 = -8.
void TestProcessor::userSets (const juce::String& id, float normalised)
{
    auto& p = param (id);
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

juce::MemoryBlock TestProcessor::saveState()
{
    juce::MemoryBlock block;
    getStateInformation (block);
    return block;
}

void TestProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    pluginstate::save (tree, *session, destData);
}

void TestProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    pluginstate::restore (data, sizeInBytes, tree, *session);
}

//==============================================================================
bool GestureRecorder::allSetsAreCompleteGestures() const
{
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (events[i].kind != 's')
            continue;
        // A set at either end of the list lacks a neighbour; leaving here also keeps i - 1 and i +
        // 1 in range.
        if (i == 0 || i + 1 >= events.size())
            return false;
        const auto& before = events[i - 1];
        const auto& after = events[i + 1];
        // The neighbours must be the begin and end of the same parameter, so b s e passes while b
        // s s e fails. With no sets recorded the result is true, which is why numSets is worth
        // checking too.
        if (before.kind != 'b' || before.index != events[i].index || after.kind != 'e' ||
            after.index != events[i].index)
            return false;
    }
    return true;
}

int GestureRecorder::numSets() const
{
    return (int)std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.kind == 's'; });
}

int ChangeCounter::take()
{
    // The broadcaster merges messages sent before a delivery, so the result counts callbacks, not
    // edits.
    session.dispatchPendingMessages();
    return std::exchange (count, 0);
}

//==============================================================================
void SessionTest::SetUp()
{
    platform::applicationDataFolder().getChildFile ("Quillmere").deleteRecursively();
    platform::documentsFolder().getChildFile ("Quillmere").deleteRecursively();
    platform::trashFolder().deleteRecursively();
}

void SessionTest::TearDown()
{
    SetUp();
}

juce::File SessionTest::presetFolder (const juce::String& product) const
{
    return platform::documentsFolder().getChildFile ("Quillmere/Presets").getChildFile (product);
}

juce::File SessionTest::settingsFile (const juce::String& product) const
{
    return platform::applicationDataFolder().getChildFile ("Quillmere").getChildFile (product + ".settings");
}

juce::File SessionTest::writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

juce::String SessionTest::presetText (const juce::String& name, const juce::String& params, const juce::String& product)
{
    // Nothing is escaped here: params goes in as raw XML, and special characters in a name must
    // already be escaped.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuillmerePreset product=\"" + product +
           "\" format=\"1\" name=\"" + name + "\">" + params + "</QuillmerePreset>\n";
}

bool valuesNear (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    // The tolerance is absolute: 0.30005 matches 0.3, 0.3002 doesn't.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > 1.0e-4f)
            return false;
    return true;
}
} // namespace qm::test
