#pragma once

#include <plugin/session/MeterTaps.h>
#include <plugin/session/Session.h>
#include <plugin/ui/Shell.h>
#include <support/SilentProcessor.h>
#include <support/TestEnvironment.h>

#include <gmock/gmock.h>

#include <memory>

namespace qm::test
{
/** Delivers every message already posted to the message queue (async results, change messages). */
void dispatchPendingMessages();

/** A processor for the frame with QM-11's parameters, a session and meter taps. "input" and
    "output" texts carry their label ("0.0 dB"); the other knobs' texts are bare numbers, so the
    frame adds the label ("300 ms"). */
class FrameProcessor final : public SilentProcessor
{
public:
    FrameProcessor();
    ~FrameProcessor() override;

    juce::AudioProcessorValueTreeState tree;
    std::unique_ptr<Session> session;
    MeterTaps taps;

    juce::RangedAudioParameter& param (const juce::String& id) { return *tree.getParameter (id); }
    /** A gesture on the message thread, as a knob makes it. */
    void userSets (const juce::String& id, float normalised);

};

/** The settings the QM-11 editor hands its frame. */
ui::ShellConfig qm11Config();
/** The settings the QM-33 editor hands its frame. */
ui::ShellConfig qm33Config();

/** A Shell over a FrameProcessor with a plain content component, sized by setContent. */
struct FrameFixture
{
    explicit FrameFixture (ui::ShellConfig config = qm11Config(), bool install = true);
    ~FrameFixture();

    FrameProcessor processor;
    juce::Component content;
    std::unique_ptr<ui::Shell> shell;
};

/** Removes the per-user settings and update notice a test may have written. */
void clearUserFiles();
} // namespace qm::test
