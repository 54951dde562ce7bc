// The audio road of the shared processor shell, run for every product of the table.
#include "ProductTable.h"
#include "BufferChecks.h"
#include "RealTimeGuard.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace qm::test
{
namespace
{
    // The seed fixes the samples, so two calls with the same arguments give identical buffers.
    // Values lie from -amplitude up to just below +amplitude, and the channels differ because the
    // generator runs on from one to the next.
    juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (seed);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        return buffer;
    }

    juce::AudioBuffer<float> sine (int numChannels, int numSamples, double frequency, double rate, float amplitude)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (
                    ch, i, amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
        return buffer;
    }

    void process (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** Runs a long signal through in host blocks of the given size. */
    void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& signal, int blockSize)
    {
        // Each block points into the signal's own memory, so the output replaces the input in
        // place. The last block takes what is left: 773 samples in blocks of 256 give three full
        // blocks and one of 5.
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                            juce::jmin (blockSize, signal.getNumSamples() - start));
            process (processor, block);
        }
    }

    /** Runs a long signal through in host blocks; the blocks that start from `bypassFrom` up to
        `bypassTo` go through the host's own bypass, as a host sends them while its switch is on. */
    void processWithHostBypass (juce::AudioProcessor& processor, juce::AudioBuffer<float>& signal, int blockSize,
                                int bypassFrom, int bypassTo)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                            juce::jmin (blockSize, signal.getNumSamples() - start));
            // The choice is made per block by its first sample and a block is never split, so both
            // limits should be multiples of blockSize for the switch to fall exactly there.
            if (start >= bypassFrom && start < bypassTo)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        }
    }

    // The size of a sets the range, so b needs at least as many channels and samples.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = from; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return largest;
    }

    int oversamplerLatency (int numChannels, int blockSize)
    {
        // One stage, so twice the rate, with the maximum quality filters and a latency rounded to
        // whole samples. The tests take the expected latency from this separate instance instead
        // of a fixed number.
        juce::dsp::Oversampling<float> reference (
            (size_t)numChannels, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        reference.initProcessing ((size_t)blockSize);
        return juce::roundToInt (reference.getLatencyInSamples());
    }
} // namespace

class AudioRoad : public ::testing::TestWithParam<ProductRow>
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 256;

    // The settings go in before prepareToPlay, so the processor is prepared with them already in
    // force. With prepare off the caller gets it unprepared and can still change the bus layout.
    std::unique_ptr<ProcessorShell> make (const std::vector<PresetValue>& settings = {}, bool prepare = true,
                                          double sampleRate = rate, int block = blockSize)
    {
        auto processor = GetParam().create();
        applySettings (*processor, settings);
        if (prepare)
            processor->prepareToPlay (sampleRate, block);
        return processor;
    }

    std::vector<PresetValue> squashingWith (std::initializer_list<PresetValue> extra) const
    {
        // Works on a copy, since the table row is shared by the tests of that product.
        auto settings = GetParam().squashing;
        settings.insert (settings.end(), extra);
        return settings;
    }
};

TEST_P (AudioRoad, LongBlockGivesTheSameOutputAsSeparatePreparedSizeCalls)
{
    // Two instances, because the model keeps state from block to block. One gets 773 samples in a
    // single call although it was prepared for 256, the other gets them in prepared sizes, and the
    // outputs must match bit for bit.
    auto whole = make (GetParam().squashing);
    auto parts = make (GetParam().squashing);

    auto input = noise (2, 3 * blockSize + 5, 1);
    auto one = input, four = input;
    process (*whole, one);
    processInBlocks (*parts, four, blockSize);

    EXPECT_EQ (largestDifference (one, four), 0.0f);
    EXPECT_GT (largestDifference (one, input), 1.0e-3f) << "the model did not process the block";
}

TEST_P (AudioRoad, BeforePrepareAudioPassesUntouchedAndExtraChannelsAreCleared)
{
    auto processor = make ({}, false);
    // Three channels where the processor handles two: the first two must come through unchanged
    // and the third must be silent.
    auto input = noise (3, 100, 2);
    auto buffer = input;
    process (*processor, buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    EXPECT_EQ (buffer.getMagnitude (2, 0, 100), 0.0f);
}

TEST_P (AudioRoad, HostileInputSamplesAreReplacedBeforeAnythingSeesThem)
{
    // Values that are not finite become 0, and finite ones are limited to 1000 in either
    // direction. The meter shows the magnitude, so -5000 reads 1000 and -0.25 reads 0.25.
    const struct
    {
        float in;
        float metered;
    } cases[] = {
        {std::numeric_limits<float>::infinity(), 0.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {-5000.0f, 1000.0f},
        {5000.0f, 1000.0f},
        {1000.0f, 1000.0f},
        {-0.25f, 0.25f},
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so that neither filter state nor a held peak from the
        // case before can reach this reading.
        auto processor = make();
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 10, c.in);
        process (*processor, buffer);

        const auto input = processor->meterTaps.input.take();
        EXPECT_EQ (input.peak[0].load(), c.metered) << "input " << c.in;
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << "input " << c.in;
    }
}

TEST_P (AudioRoad, PowerOffGivesTheInputDelayedByTheLatencyAndNoReduction)
{
    auto processor = make (squashingWith ({{"power", 0.0f}}));
    const int latency = processor->getLatencySamples();
    EXPECT_EQ (latency, oversamplerLatency (2, blockSize));
    ASSERT_GT (latency, 0);

    const int length = 8 * blockSize;
    auto input = sine (2, length, 1000.0, rate, 0.5f);
    auto output = input;
    processInBlocks (*processor, output, blockSize);

    float largest = 0.0f;
    // Output sample i belongs to input sample i - latency. Starting 200 samples after the latency
    // leaves out the filters' response to the sudden start and keeps the input index from going
    // negative.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency + 200; i < length; ++i)
            largest = juce::jmax (largest, std::abs (output.getSample (ch, i) - input.getSample (ch, i - latency)));
    EXPECT_LT (largest, 0.005f); // the oversampling filters' ripple
    EXPECT_EQ (processor->gainReductionDb.load(), 0.0f);
    EXPECT_EQ (processor->meterTaps.takeReductionPeak(), 0.0f);
}

TEST_P (AudioRoad, ModelKeepsRunningWhilePowerIsOff)
{
    // Switched on again, the unit reads the same reduction as one that was on all along: its
    // model saw every block meanwhile.
    auto alwaysOn = make (GetParam().squashing);
    auto switched = make (squashingWith ({{"power", 0.0f}}));

    for (int n = 0; n < 12; ++n)
    {
        // Eight blocks with power off, then four with it on. The change falls between two blocks,
        // so block 8 is the first to see it.
        if (n == 8)
            setPlain (*switched, "power", 1.0f);
        auto a = noise (2, blockSize, 20 + n), b = a;
        process (*alwaysOn, a);
        process (*switched, b);
        if (n < 8)
        {
            EXPECT_EQ (switched->gainReductionDb.load(), 0.0f);
        }
    }
    // Real reduction must be present, or the equality below would also hold for two units that
    // both read zero.
    EXPECT_GT (alwaysOn->gainReductionDb.load(), 1.0f);
    EXPECT_EQ (switched->gainReductionDb.load(), alwaysOn->gainReductionDb.load());
}

TEST_P (AudioRoad, ReportsTheOversamplersLatencyAtEveryRate)
{
    for (double sampleRate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        auto processor = make ({}, true, sampleRate, 480);
        // The expected value takes no sample rate, so the latency in samples must be the same at
        // all four rates.
        EXPECT_EQ (processor->getLatencySamples(), oversamplerLatency (2, 480)) << sampleRate;
    }
}

TEST_P (AudioRoad, HalfMixIsTheMeanOfFullWetAndPowerOff)
{
    auto wet = make (GetParam().squashing);
    auto dry = make (squashingWith ({{"power", 0.0f}}));
    // The power-off output is the input delayed by the latency. The mean can only fit if the mix
    // delays its dry part by the same amount; otherwise the two would comb.
    auto half = make (squashingWith ({{"mix", 50.0f}}));

    auto input = noise (2, 4 * blockSize, 3);
    auto wetOut = input, dryOut = input, halfOut = input;
    processInBlocks (*wet, wetOut, blockSize);
    processInBlocks (*dry, dryOut, blockSize);
    processInBlocks (*half, halfOut, blockSize);

    // From the first sample: the wet amount starts at its target without a fade-in.
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (halfOut.getSample (ch, i) -
                                                     0.5f * (wetOut.getSample (ch, i) + dryOut.getSample (ch, i))));
    EXPECT_LT (largest, 1.0e-5f);
    EXPECT_GT (largestDifference (wetOut, dryOut), 0.01f) << "wet and dry paths must differ for this test";
}

TEST_P (AudioRoad, SwitchingPowerOffFadesTheWetSignalOutOver20Milliseconds)
{
    for (double sampleRate : {48000.0, 96000.0})
    {
        auto switching = make (GetParam().squashing, true, sampleRate);
        auto off = make (squashingWith ({{"power", 0.0f}}), true, sampleRate);
        const int latency = switching->getLatencySamples();

        // The switch comes after 1024 samples, and 0.1 seconds follow, five times the length of
        // the fade.
        const int switchAt = 4 * blockSize;
        auto input = noise (2, switchAt + (int)(0.1 * sampleRate), 4);
        auto a = input, b = input;

        // Head and tail are two views of the same buffer, so a ends up as one continuous output
        // with the switch between them.
        juce::AudioBuffer<float> head (a.getArrayOfWritePointers(), 2, 0, switchAt);
        processInBlocks (*switching, head, blockSize);
        setPlain (*switching, "power", 0.0f);
        juce::AudioBuffer<float> tail (a.getArrayOfWritePointers(), 2, switchAt, a.getNumSamples() - switchAt);
        processInBlocks (*switching, tail, blockSize);
        processInBlocks (*off, b, blockSize);

        // Finds the last sample at which the switched unit still differs from the one that was off
        // from the start. It stays -1 if they never differ, which fails the lower limit below.
        int lastDifferent = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) > 1.0e-6f)
                    lastDifferent = juce::jmax (lastDifferent, i);

        // At 48 kHz the ramp is 960 samples, so the last difference must come after sample 1024 +
        // 864 = 1888. The upper limit adds twice the latency and 8 samples for what is still in
        // the filters.
        const int ramp = (int)(0.02 * sampleRate);
        EXPECT_GT (lastDifferent, switchAt + ramp * 9 / 10) << sampleRate;
        EXPECT_LT (lastDifferent, switchAt + ramp + 2 * latency + 8) << sampleRate;
    }
}

TEST_P (AudioRoad, HostBypassGivesThePowerOffOutputWithoutAClickAndLeavesPowerAlone)
{
    // The host's own bypass switch, on from the first block (a project loaded bypassed) or
    // switched on and off while audio runs.
    const int length = 48 * blockSize;
    // 750 Hz: the latency is not close to a whole period, so an undelayed output cannot pass.
    const auto input = sine (2, length, 750.0, rate, 0.25f);
    for (int bypassFrom : {0, 8 * blockSize})
    {
        // The bypass ends at sample 8192 and begins at 0 or 2048, which leaves 4096 samples of
        // normal running after it.
        const int bypassTo = 32 * blockSize;
        auto switching = make (GetParam().squashing);
        auto alwaysOn = make (GetParam().squashing);
        auto off = make (squashingWith ({{"power", 0.0f}}));
        const int latency = switching->getLatencySamples();
        // The wet amount's ramp, then both ways through the oversampling filters.
        const int settled = (int)(0.02 * rate) + 2 * latency + 8;

        auto bypassed = input, on = input, dry = input;
        // The head stops exactly where the bypass ends, so the two readings after it show the
        // state while the host's switch is still on.
        juce::AudioBuffer<float> head (bypassed.getArrayOfWritePointers(), 2, 0, bypassTo);
        processWithHostBypass (*switching, head, blockSize, bypassFrom, bypassTo);
        EXPECT_EQ (switching->gainReductionDb.load(), 0.0f) << bypassFrom;
        EXPECT_EQ (switching->parameters.getRawParameterValue ("power")->load(), 1.0f) << bypassFrom;
        juce::AudioBuffer<float> tail (bypassed.getArrayOfWritePointers(), 2, bypassTo, length - bypassTo);
        processInBlocks (*switching, tail, blockSize);
        processInBlocks (*alwaysOn, on, blockSize);
        processInBlocks (*off, dry, blockSize);

        // A unit bypassed from its first block has no wet signal to fade out and must match at
        // once. One switched while running is compared only after its ramp and the filters have
        // settled.
        const int linedUpFrom = bypassFrom == 0 ? 0 : bypassFrom + settled;
        EXPECT_LE (largestDifferenceBetween (bypassed, dry, linedUpFrom, bypassTo), 1.0e-6f) << bypassFrom;
        EXPECT_LE (largestDifferenceBetween (bypassed, on, bypassTo + settled, length), 1.0e-6f)
            << "after the bypass the unit sounds as if it had never been bypassed";
        EXPECT_GT (largestDifferenceBetween (on, dry, bypassTo + settled, length), 0.01f)
            << "wet and dry paths must differ for this test";

        const int steady = 4 * blockSize;
        // The limit comes from the two outputs that never switch, so it fits each product's own
        // waveform. The switched output may exceed the larger of them by a tenth.
        const float smooth = juce::jmax (largestBend (on, steady), largestBend (dry, steady));
        EXPECT_LE (largestBend (bypassed, steady), 1.1f * smooth) << "a click at a switch, from " << bypassFrom;
    }
}

TEST_P (AudioRoad, SilenceReadsTheLevelFloor)
{
    auto processor = make (GetParam().squashing);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int n = 0; n < 4; ++n)
    {
        // The buffer is cleared in each round because processing writes the output back into it.
        buffer.clear();
        process (*processor, buffer);
    }
    EXPECT_EQ (processor->outputLevelDb.load(), -100.0f);
}

TEST_P (AudioRoad, OutputLevelAndReductionFollowTheSignal)
{
    auto processor = make (GetParam().squashing);
    auto buffer = noise (2, blockSize, 5);
    for (int n = 0; n < 8; ++n)
    {
        buffer = noise (2, blockSize, 5 + n);
        process (*processor, buffer);
    }

    // The buffer holds the output of the eighth block, the one the readings belong to. Only the
    // left channel is measured here, so its level serves as a lower limit, with 0.001 dB of room
    // for rounding.
    double sum = 0.0;
    for (int i = 0; i < blockSize; ++i)
        sum += (double)(buffer.getSample (0, i) * buffer.getSample (0, i));
    const float leftDb = 20.0f * std::log10 ((float)std::sqrt (sum / blockSize));
    EXPECT_GE (processor->outputLevelDb.load(), leftDb - 1.0e-3f);
    EXPECT_GT (processor->gainReductionDb.load(), 1.0f);
    // The peak covers the blocks since it was last taken, so it cannot lie below the latest
    // reduction.
    EXPECT_GE (processor->meterTaps.takeReductionPeak(), processor->gainReductionDb.load());
    EXPECT_EQ (processor->meterTaps.output.take().channels.load(), 2);
}

TEST_P (AudioRoad, NonFiniteModelOutputSilencesTheBlockAndTheNextOneIsClean)
{
    auto poisoned = make (GetParam().squashing);
    auto twin = make (GetParam().squashing);

    auto first = noise (2, blockSize, 6);
    auto firstTwin = first;
    // The twin gets the same block without the poison, so up to the reset further down the two
    // differ in that alone.
    process (*twin, firstTwin);
    poisoned->poisonNextBlockForTesting();
    process (*poisoned, first);

    EXPECT_EQ (first.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (poisoned->outputLevelDb.load(), -100.0f);
    EXPECT_EQ (poisoned->gainReductionDb.load(), 0.0f);
    const auto output = poisoned->meterTaps.output.take();
    EXPECT_EQ (output.rms[0].load(), 0.0f);
    EXPECT_EQ (output.peak[0].load(), 0.0f);

    // The recovery leaves the processor as a reset leaves it.
    twin->reset();
    auto second = noise (2, blockSize, 7);
    auto secondTwin = second;
    process (*poisoned, second);
    process (*twin, secondTwin);
    EXPECT_LT (largestDifference (second, secondTwin), 1.0e-6f);
    // Two silent outputs would also agree, so the block after the recovery must carry sound.
    EXPECT_GT (second.getMagnitude (0, blockSize), 0.0f);
    EXPECT_TRUE (std::isfinite (poisoned->outputLevelDb.load()));
    EXPECT_GT (poisoned->outputLevelDb.load(), -100.0f);
}

TEST_P (AudioRoad, MonoLayoutRunsOneChannel)
{
    // Left unprepared, since the layout has to be set before prepareToPlay sizes the processing
    // for it.
    auto processor = make ({}, false);
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor->setBusesLayout (mono));
    applySettings (*processor, GetParam().squashing);
    processor->prepareToPlay (rate, blockSize);

    auto buffer = noise (1, blockSize, 8);
    process (*processor, buffer);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, blockSize)));
    EXPECT_EQ (processor->meterTaps.input.take().channels.load(), 1);
}

TEST_P (AudioRoad, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto processor = make ({}, false);
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const struct
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    } cases[] = {
        {mono, mono, true},
        {stereo, stereo, true},
        {mono, stereo, false},
        {stereo, mono, false},
        {juce::AudioChannelSet::disabled(), stereo, false},
        {juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks and leaves the processor's layout as it is, so one instance can serve all
        // cases.
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_P (AudioRoad, AudioThreadNeitherAllocatesNorLocks)
{
    auto processor = make (GetParam().squashing);
    // The buffers are made before the guard starts, so their own allocations are not counted.
    auto normal = noise (2, blockSize, 9);
    auto longer = noise (2, 3 * blockSize + 5, 10);
    auto single = noise (2, 1, 11);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;

    RealTimeGuard guard;
    processor->processBlock (normal, midi); // the first call after prepareToPlay
    // 773 samples, more than the prepared 256, so splitting a long block must work without extra
    // memory too.
    processor->processBlock (longer, midi);
    processor->processBlock (single, midi);
    processor->processBlock (empty, midi);
    // Sends the next block down the path for output that is not finite, and the one after it
    // through the recovered state. Both run on the audio thread and must keep the same rule.
    processor->poisonNextBlockForTesting();
    processor->processBlock (normal, midi);
    processor->processBlock (normal, midi);
    processor->processBlockBypassed (normal, midi); // the host's own bypass switched on
    processor->processBlockBypassed (longer, midi);
    processor->processBlockBypassed (empty, midi);
    processor->processBlock (normal, midi);
    // Both counts are read before the checks, which may allocate themselves.
    const long allocations = guard.allocations();
    const long locks = guard.locks();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

TEST (RealTimeGuard, SeesAllocationsAndLocksOfThisThreadOnly)
{
    juce::CriticalSection section;
    std::mutex mutex;
    // Declared ahead of the guard, so that only the two allocations that fill them fall within its
    // count.
    std::unique_ptr<int> allocated;
    std::vector<float> grown;

    RealTimeGuard guard;
    allocated = std::make_unique<int> (1);
    grown.resize (100);
    {
        const juce::ScopedLock lock (section);
    }
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    std::thread other ([] { auto elsewhere = std::make_unique<int> (2); });
    other.join();
    const long allocations = guard.allocations();
    const long locks = guard.locks();

    // The thread object itself allocates its state; the other thread's allocation is not counted.
    EXPECT_GE (allocations, 2);
    // The int and the vector make two, and the thread's state can add a third. Had the other
    // thread's int been counted as well, the sum could reach four.
    EXPECT_LE (allocations, 3);
#if defined(__linux__) // locks are counted where the guard can interpose the mutex calls
    // One from the juce::CriticalSection and one from the std::mutex, so both kinds of lock must
    // be seen.
    EXPECT_GE (locks, 2);
#endif
}

// Creates each AudioRoad test once per row of the table. GoogleTest requires the generated names
// to be unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Products, AudioRoad, ::testing::ValuesIn (productTable()),
                          [] (const auto& testInfo) { return productTestName (testInfo.param); });
} // namespace qm::test
