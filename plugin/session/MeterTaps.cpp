/*
 * Carries signal levels from the audio thread to the editor through relaxed atomics. Each block
 * goes through measure, or straight into record when it was measured elsewhere; peaks pile up as a
 * maximum while the RMS is overwritten. The editor's timer calls take, which empties the held
 * peaks and hands back a private copy. Gain reduction follows the same hold-and-take pattern with
 * a single value.
 */
#include "MeterTaps.h"

#include <cmath>

namespace qm
{
LevelTap::LevelTap() noexcept
{
    for (auto& p : peak)
        p.store (0.0f);
    for (auto& r : rms)
        r.store (0.0f);
    channels.store (2);
}

LevelTap::LevelTap (const LevelTap& other) noexcept
{
    *this = other;
}

LevelTap& LevelTap::operator= (const LevelTap& other) noexcept
{
    for (size_t i = 0; i < 2; ++i)
    {
        peak[i].store (other.peak[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
        rms[i].store (other.rms[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
    }
    channels.store (other.channels.load (std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

void LevelTap::measure (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const int count = juce::jlimit (1, 2, numChannels);
    // The count is stored first so that even an empty block tells the meters the layout.
    channels.store (count, std::memory_order_relaxed);

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    const bool cleared = buffer.hasBeenCleared();

    for (int slot = 0; slot < count; ++slot)
    {
        // With two slots asked of a one-channel buffer, slot 1 reads min(1, 0) = channel 0, so no
        // missing channel is touched.
        const int source = juce::jmin (slot, buffer.getNumChannels() - 1);
        float blockPeak = 0.0f, blockRms = 0.0f;
        // A cleared buffer skips the scan, but its zeros are still recorded so the RMS falls to
        // silence.
        if (!cleared)
        {
            const float* samples = buffer.getReadPointer (source);
            double sum = 0.0;
            for (int i = 0; i < numSamples; ++i)
            {
                blockPeak = juce::jmax (blockPeak, std::abs (samples[i]));
                sum += (double)(samples[i] * samples[i]);
            }
            // Samples 1, 0, 0, 0 give a peak of 1 and an RMS of sqrt(1 / 4) = 0.5.
            blockRms = (float)std::sqrt (sum / (double)numSamples);
        }
        record (slot, blockPeak, blockRms);
    }
}

void LevelTap::record (int slot, float blockPeak, float blockRms) noexcept
{
    auto& slotPeak = peak[(size_t)slot];
    // Only the audio thread writes, so a plain load-compare-store is enough.
    if (blockPeak > slotPeak.load (std::memory_order_relaxed))
        slotPeak.store (blockPeak, std::memory_order_relaxed);
    rms[(size_t)slot].store (blockRms, std::memory_order_relaxed);
}

LevelTap LevelTap::take() noexcept
{
    LevelTap copy;
    const int count = channels.load (std::memory_order_relaxed);
    copy.channels.store (count, std::memory_order_relaxed);

    for (size_t i = 0; i < 2; ++i)
    {
        // Reading and zeroing are one atomic step; with a separate load and store, a peak written
        // between them would be wiped unread.
        copy.peak[i].store (peak[i].exchange (0.0f), std::memory_order_relaxed);
        copy.rms[i].store (rms[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
    }

    // A mono block leaves slot 1 unwritten, so its RMS may date from an earlier stereo block.
    if (count < 2)
    {
        copy.peak[1].store (copy.peak[0].load (std::memory_order_relaxed), std::memory_order_relaxed);
        copy.rms[1].store (copy.rms[0].load (std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return copy;
}

MeterTaps::MeterTaps() noexcept
{
    reductionPeak.store (0.0f);
}

void MeterTaps::holdReduction (float reductionDb) noexcept
{
    // The hold starts at 0, so negative values never register. Reductions of 3, 5 and 2 dB yield 5
    // at the next take, then 0.
    if (reductionDb > reductionPeak.load (std::memory_order_relaxed))
        reductionPeak.store (reductionDb, std::memory_order_relaxed);
}

float MeterTaps::takeReductionPeak() noexcept
{
    return reductionPeak.exchange (0.0f);
}
} // namespace qm
