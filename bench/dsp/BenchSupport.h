#pragma once
// Shared pieces of the DSP benchmarks: the host configurations, a repeatable programme signal and
// the registration of a product's whole processBlock. Every processBlock figure is printed next
// to the bare oversampler pass of the same configuration (see Main.cpp).
#include "HeapCounter.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qm::bench
{
struct HostConfig
{
    double sampleRate;
    int blockSize;
};

/** Host rates and block sizes every product is measured at. */
inline const std::vector<HostConfig>& hostConfigs()
{
    static const std::vector<HostConfig> configs{{44100.0, 64},  {44100.0, 512}, {48000.0, 64},
                                                 {48000.0, 512}, {96000.0, 64},  {96000.0, 512}};
    return configs;
}

inline std::string configName (const HostConfig& c)
{
    return std::to_string ((int)c.sampleRate) + "/" + std::to_string (c.blockSize);
}

/** Noise and a low tone at about -12 dBFS: enough to keep a compressor working. Repeatable. */
inline void fillProgramme (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::Random random (1234);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i,
                              0.15f * (random.nextFloat() * 2.0f - 1.0f) +
                                  0.2f * (float)std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / sampleRate));
}

/** Each benchmark runs five times and reports the fastest: on a shared machine the minimum is the
    figure least disturbed by other work, and ratios of minima are stable from run to run. */
inline benchmark::internal::Benchmark* measured (benchmark::internal::Benchmark* b)
{
    return b->Repetitions (5)
        ->ComputeStatistics ("min",
                             [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); })
        ->ReportAggregatesOnly (true);
}

/** Time per host sample, as a counter Main.cpp reads back for the ratios. */
inline void countHostSamples (benchmark::State& state, int samplesPerIteration)
{
    state.counters["time_per_sample"] = benchmark::Counter ((double)state.iterations() * samplesPerIteration,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** A programme long enough that repeated blocks do not settle into one short loop. */
constexpr int programmeLength = 1 << 15;

/** Runs a product's processBlock on stereo blocks of the programme. */
template <typename Processor> void runProcessBlock (benchmark::State& state, HostConfig config)
{
    Processor processor;
    processor.setPlayConfigDetails (2, 2, config.sampleRate, config.blockSize);
    processor.prepareToPlay (config.sampleRate, config.blockSize);

    juce::AudioBuffer<float> programme (2, programmeLength);
    fillProgramme (programme, config.sampleRate);
    juce::AudioBuffer<float> block (2, config.blockSize);
    juce::MidiBuffer midi;

    // Settle the detector before measuring.
    int position = 0;
    auto nextBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, position, config.blockSize);
        position = (position + config.blockSize) % (programmeLength - config.blockSize);
    };
    for (int i = 0; i < (int)(config.sampleRate / config.blockSize); ++i)
    {
        nextBlock();
        processor.processBlock (block, midi);
    }

    for (auto _ : state)
    {
        nextBlock();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    countHostSamples (state, config.blockSize);
}

/** Registers "processBlock/<product>/<rate>/<block>" for every host configuration. */
/** A circuit model on its own, stereo at 96 kHz (a 48 kHz host at 2x), fed 1024-sample blocks
    (a 512-sample host block) in chunks of 32, with its parameters pushed once per block. */
template <typename Model> void runModelChunks (benchmark::State& state, const typename Model::Parameters& p)
{
    constexpr double modelRate = 96000.0;
    constexpr int blockSamples = 1024;

    // As the shell runs it: denormals flushed to zero on the audio thread.
    juce::ScopedNoDenormals noDenormals;
    Model model;
    model.prepare (modelRate, 2);
    model.setParameters (p);

    juce::AudioBuffer<float> programme (2, programmeLength);
    fillProgramme (programme, modelRate);
    juce::AudioBuffer<float> block (2, blockSamples);
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, position, blockSamples);
        position = (position + blockSamples) % (programmeLength - blockSamples);

        model.setParameters (p);
        for (int start = 0; start < blockSamples; start += 32)
        {
            float* chunk[2] = {block.getWritePointer (0) + start, block.getWritePointer (1) + start};
            benchmark::DoNotOptimize (model.processChunk (chunk, 2, 32));
        }
        benchmark::ClobberMemory();
    }
    countHostSamples (state, blockSamples);
}

/** What one instance keeps on the heap without its editor: after construction, and after a
    prepareToPlay at 48 kHz with 512-sample blocks (oversampler and dry buffer). */
template <typename Processor> void measureInstanceMemory (benchmark::State& state)
{
    double constructed = 0.0, prepared = 0.0;
    for (auto _ : state)
    {
        const auto before = liveHeapBytes();
        auto processor = std::make_unique<Processor>();
        constructed = (double) (liveHeapBytes() - before);
        processor->prepareToPlay (48000.0, 512);
        prepared = (double) (liveHeapBytes() - before);
    }
    state.counters["heap_constructed_bytes"] = constructed;
    state.counters["heap_prepared_bytes"] = prepared;
}

template <typename Processor> bool registerProcessBlock (const std::string& product)
{
    benchmark::RegisterBenchmark (("instanceMemory/" + product).c_str(), measureInstanceMemory<Processor>)
        ->Iterations (3);
    for (const auto& config : hostConfigs())
        measured (benchmark::RegisterBenchmark (("processBlock/" + product + "/" + configName (config)).c_str(),
                                                [config] (benchmark::State& state)
                                                { runProcessBlock<Processor> (state, config); }));
    return true;
}
} // namespace qm::bench
