/*
 * Gives the UI tests a working Shell over a silent processor that carries QM-11's parameters. The
 * processor builds its tree first and its session on top of that, and the fixture then hands both,
 * with the meter taps, to the shell. Teardown runs the other way, because the shell and the
 * session use objects they do not own. Tests change values through userSets and then drain the
 * message queue to see the results.
 */
#include "UiTestSupport.h"

#include <platform/Folders.h>
#include <plugin/session/UpdateNotice.h>
#include <products/qm11/QM11AudioProcessorEditor.h>
#include <products/qm11/QM11Params.h>
#include <products/qm11/shell/ParameterFactory.h>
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
    // Passing true makes each step return at once when the queue is empty, and that false ends the
    // loop. The cap of 1000 stops messages that keep posting new ones from holding a test here
    // forever.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

namespace
{
    juce::String decibelsText (float v, int)
    {
        return juce::String (v, 1) + " dB";
    }

    // A bare number: the frame adds the parameter's label itself.
    juce::String numberText (float v, int)
    {
        return juce::String (juce::roundToInt (v));
    }

    // Runs while the tree member is being initialised, so it is a free function that touches
    // nothing of the processor.
    juce::AudioProcessorValueTreeState::ParameterLayout frameLayout()
    {
        using Params = QM11Params;
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeParameter (Params::input, decibelsText));
        layout.add (makeParameter (Params::output, decibelsText));
        layout.add (makeParameter (Params::attack, numberText));
        layout.add (makeParameter (Params::release, numberText));
        layout.add (makeParameter (Params::ratio));
        layout.add (makeParameter (Params::mix, numberText));
        layout.add (makeParameter (Params::colour));
        layout.add (makeParameter (Params::meter));
        layout.add (makeParameter (Params::power));
        return layout;
    }
} // namespace

FrameProcessor::FrameProcessor()
    : SilentProcessor ("Frame", BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , tree (*this, nullptr, "FRAME", frameLayout())
{
    session = std::make_unique<Session> (
        tree, SessionConfig{"QM-11", {{"", "Default", {}}}, toStringArray (QM11Params::excludedFromPresets)});
}

FrameProcessor::~FrameProcessor()
{
    // Members are destroyed in reverse order of declaration, so without this reset taps would go
    // while the session still existed.
    session.reset();
}

void FrameProcessor::userSets (const juce::String& id, float normalised)
{
    // The id must be one that frameLayout added, since param dereferences the lookup. The value is
    // a position in the range, not decibels: for "input", 0 reads as -20.0 dB and 1 as 40.0 dB.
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
    shell =
        std::make_unique<ui::Shell> (processor, processor.tree, *processor.session, processor.taps, std::move (config));
    // Without install the shell starts with no content, for tests that set their own.
    if (install)
        shell->setContent (&content);
}

FrameFixture::~FrameFixture()
{
    shell.reset();
    // Drained after the shell has gone but before the members go, so late messages still find the
    // processor and the content alive.
    dispatchPendingMessages();
}

void clearUserFiles()
{
    // Removes the whole folder, so nothing saved by an earlier test reaches the next one.
    platform::applicationDataFolder().getChildFile ("Quillmere").deleteRecursively();
}
} // namespace qm::test
