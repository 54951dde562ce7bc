// The level taps between the audio thread and the meters.
#include "plugin/session/MeterTaps.h"

#include <gmock/gmock.h>

namespace
{
// Fills channel n with the nth value. AudioBuffer does not clear its memory, so the list needs
// exactly one value per channel: a missing one leaves that channel undefined, an extra one writes
// to a channel that does not exist.
juce::AudioBuffer<float> constant (int numChannels, int numSamples, std::initializer_list<float> perChannel)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    int ch = 0;
    for (float v : perChannel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch++), v, numSamples);
    return buffer;
}
} // namespace

TEST (MeterTaps, StartSilentWithTwoChannels)
{
    qm::MeterTaps taps;
    for (auto* tap : {&taps.input, &taps.output})
    {
        const auto copy = tap->take();
        // Two channels are reported before anything has been measured.
        EXPECT_EQ (copy.channels.load(), 2);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (copy.peak[(size_t)i].load(), 0.0f);
            EXPECT_EQ (copy.rms[(size_t)i].load(), 0.0f);
        }
    }
    EXPECT_EQ (taps.takeReductionPeak(), 0.0f);
}

// Checks that the stored count is limited to 1 or 2 and that both slots are filled whatever the
// buffer holds. The count is stored as asked even if the buffer has fewer channels: one channel
// with a count of 2 stores 2 and repeats channel 0.
TEST (MeterTaps, ChannelSlotsFollowTheCountAndTheBuffer)
{
    const struct
    {
        const char* what;
        int bufferChannels;
        int count;
        int storedCount;
        float left, right; // copies taken afterwards
    } cases[] = {
        {"stereo", 2, 2, 2, 0.5f, 0.25f},
        {"mono count repeats channel 0", 2, 1, 1, 0.5f, 0.5f},
        {"one-channel buffer feeds both slots", 1, 2, 2, 0.5f, 0.5f},
        {"count below 1 becomes 1", 2, 0, 1, 0.5f, 0.5f},
        {"count above 2 becomes 2", 2, 7, 2, 0.5f, 0.25f},
    };
    for (const auto& c : cases)
    {
        qm::LevelTap tap;
        // In a constant block peak and RMS both equal the absolute value, so -0.5 must read 0.5 in
        // both and one expected number per side is enough.
        auto buffer = c.bufferChannels == 2 ? constant (2, 64, {-0.5f, 0.25f}) : constant (1, 64, {-0.5f});
        tap.measure (buffer, c.count);
        const auto copy = tap.take();
        EXPECT_EQ (copy.channels.load(), c.storedCount) << c.what;
        EXPECT_FLOAT_EQ (copy.peak[0].load(), c.left) << c.what;
        EXPECT_FLOAT_EQ (copy.peak[1].load(), c.right) << c.what;
        EXPECT_FLOAT_EQ (copy.rms[0].load(), c.left) << c.what;
        EXPECT_FLOAT_EQ (copy.rms[1].load(), c.right) << c.what;
    }
}

TEST (MeterTaps, PeaksAreHeldUntilTakenAndRmsIsNot)
{
    qm::LevelTap tap;
    auto loud = constant (2, 32, {0.8f, 0.8f});
    auto quieter = constant (2, 32, {0.5f, 0.5f});
    tap.measure (loud, 2);
    tap.measure (quieter, 2);

    auto first = tap.take();
    EXPECT_FLOAT_EQ (first.peak[0].load(), 0.8f);
    EXPECT_FLOAT_EQ (first.rms[0].load(), 0.5f);
    // Taking resets the held peak in the tap itself. Without that, the 0.3 block below would still
    // read 0.8.
    EXPECT_EQ (tap.peak[0].load(), 0.0f);

    auto small = constant (2, 32, {0.3f, 0.3f});
    tap.measure (small, 2);
    EXPECT_FLOAT_EQ (tap.take().peak[0].load(), 0.3f);
}

TEST (MeterTaps, EmptyAndClearedBlocks)
{
    qm::LevelTap tap;
    auto loud = constant (2, 32, {0.8f, 0.8f});
    tap.measure (loud, 2);

    juce::AudioBuffer<float> empty (2, 0);
    // The count passed here differs from the earlier 2, which shows that it is stored even though
    // there are no samples to measure.
    tap.measure (empty, 1);
    EXPECT_EQ (tap.channels.load(), 1);
    EXPECT_FLOAT_EQ (tap.rms[0].load(), 0.8f) << "an empty block stores only the count";

    // Unlike the empty block, this one has 32 samples of silence, so it does replace the RMS.
    juce::AudioBuffer<float> cleared (2, 32);
    cleared.clear();
    tap.measure (cleared, 2);
    EXPECT_EQ (tap.rms[0].load(), 0.0f);
    EXPECT_EQ (tap.rms[1].load(), 0.0f);
    EXPECT_FLOAT_EQ (tap.peak[0].load(), 0.8f) << "a cleared block leaves the held peak";
}

TEST (MeterTaps, RmsOfAMixedBlock)
{
    qm::LevelTap tap;
    juce::AudioBuffer<float> buffer (1, 4);
    // The mean square is (1 + 1 + 0 + 0) / 4 = 0.5, so the RMS is about 0.707 while the peak is 1.
    const float samples[] = {1.0f, -1.0f, 0.0f, 0.0f};
    buffer.copyFrom (0, 0, samples, 4);
    tap.measure (buffer, 1);
    EXPECT_FLOAT_EQ (tap.rms[0].load(), std::sqrt (0.5f));
    EXPECT_FLOAT_EQ (tap.peak[0].load(), 1.0f);
}

TEST (MeterTaps, ReductionPeakIsHeldUntilTaken)
{
    qm::MeterTaps taps;
    // The smaller second value must not replace the 3.0 held from the first, and taking it sets
    // the hold back to 0.
    taps.holdReduction (3.0f);
    taps.holdReduction (1.0f);
    EXPECT_FLOAT_EQ (taps.takeReductionPeak(), 3.0f);
    EXPECT_EQ (taps.reductionPeak.load(), 0.0f);
}
