#include "UiTestSupport.h"

#include <platform/Folders.h>
#include <plugin/session/UpdateNotice.h>
#include <products/qm11/QM11AudioProcessorEditor.h>
#include <products/qm33/QM33AudioProcessorEditor.h>

namespace juce
{
// JUCE's own step of its message loop; the tests' builds allow no modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qm::test
{
void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

namespace
{
    juce::AudioProcessorValueTreeState::ParameterLayout frameLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{"input", 1}, "Input", juce::NormalisableRange<float> (-20.0f, 40.0f, 0.1f), 0.0f,
            juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
                [] (float v, int) { return juce::String (v, 1) + " dB"; })));
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{"release", 1}, "Release", juce::NormalisableRange<float> (50.0f, 1100.0f, 1.0f), 250.0f,
            juce::AudioParameterFloatAttributes().withLabel ("ms").withStringFromValueFunction (
                [] (float v, int) { return juce::String (juce::roundToInt (v)); })));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"ratio", 1}, "Ratio",
                                                                  juce::StringArray{"4:1", "8:1", "All"}, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"power", 1}, "Power", true));
        return layout;
    }
} // namespace

FrameProcessor::FrameProcessor()
    : SilentProcessor ("Frame", BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      tree (*this, nullptr, "FRAME", frameLayout())
{
    session = std::make_unique<Session> (tree, SessionConfig{"QM-11", {{"", "Default", {}}}, {"power"}});
}

FrameProcessor::~FrameProcessor()
{
    session.reset();
}

void FrameProcessor::userSets (const juce::String& id, float normalised)
{
    auto& p = param (id);
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

ui::ShellConfig qm11Config()
{
    return QM11AudioProcessorEditor::makeShellConfig();
}

ui::ShellConfig qm33Config()
{
    return QM33AudioProcessorEditor::makeShellConfig();
}

FrameFixture::FrameFixture (ui::ShellConfig config, bool install)
{
    shell = std::make_unique<ui::Shell> (processor, processor.tree, *processor.session, processor.taps,
                                         std::move (config));
    if (install)
        shell->setContent (&content);
}

FrameFixture::~FrameFixture()
{
    shell.reset();
    dispatchPendingMessages();
}

void clearUserFiles()
{
    platform::applicationDataFolder().getChildFile ("Quillmere").deleteRecursively();
}
} // namespace qm::test
