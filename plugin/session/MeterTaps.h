#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace qm
{
/** One signal's meter record, written by the audio thread and read by the editor's timer.
    Every field is an atomic so neither side ever locks or waits. */
struct LevelTap
{
    std::array<std::atomic<float>, 2> peak;
    std::array<std::atomic<float>, 2> rms;
    std::atomic<int> channels;

    LevelTap() noexcept;

    /** A plain copy; the atomics are read one by one (values of two blocks may mix). */
    LevelTap (const LevelTap& other) noexcept;
    LevelTap& operator= (const LevelTap& other) noexcept;

    /** Audio thread: records the peak (held until taken) and the RMS of the first numChannels
        channels (clamped to 1..2) of the block. A one-channel buffer feeds both slots. */
    void measure (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    /** Audio thread: records levels of one slot (0 or 1) measured elsewhere: the peak is held
        until taken, the RMS replaces the last block's. */
    void record (int slot, float blockPeak, float blockRms) noexcept;

    /** Message thread: takes the held peaks (leaving 0 behind) and reads the RMS values. When
        the last block had one channel, channel 1 of the copy repeats channel 0. */
    LevelTap take() noexcept;
};

/** The processor's meter block shared with the editor: levels before and after the model and
    the held gain reduction. */
struct MeterTaps
{
    LevelTap input;
    LevelTap output;
    std::atomic<float> reductionPeak;

    MeterTaps() noexcept;

    /** Audio thread: raises the held gain reduction (dB, positive = reduction). */
    void holdReduction (float reductionDb) noexcept;

    /** Message thread: the largest gain reduction since the previous call. */
    float takeReductionPeak() noexcept;

    MeterTaps (const MeterTaps&) = delete;
    MeterTaps& operator= (const MeterTaps&) = delete;
};
} // namespace qm
