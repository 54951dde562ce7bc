// Runs the DSP benchmarks, then prints each product's processBlock time as a multiple of the bare
// oversampler pass measured in the same run.
#include "BenchSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdio>
#include <map>

namespace
{
using qm::bench::HostConfig;

/** The oversampler every product is built around, on its own: up, then straight back down. */
void runOversampler (benchmark::State& state, HostConfig config)
{
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true,
                                                true);
    oversampler.initProcessing ((size_t)config.blockSize);

    juce::AudioBuffer<float> programme (2, qm::bench::programmeLength);
    qm::bench::fillProgramme (programme, config.sampleRate);
    juce::AudioBuffer<float> block (2, config.blockSize);
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, programme, ch, position, config.blockSize);
        position = (position + config.blockSize) % (qm::bench::programmeLength - config.blockSize);

        juce::dsp::AudioBlock<float> host (block);
        oversampler.processSamplesUp (host);
        oversampler.processSamplesDown (host);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    qm::bench::countHostSamples (state, config.blockSize);
}

/** Keeps every run's time per sample so the ratios can be printed after the table. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("time_per_sample");
            if (run.error_occurred || counter == run.counters.end())
                continue;
            // The "min" aggregate when there is one, else the single run.
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (fastest || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                perSample[run.run_name.function_name] = counter->second.value * 1.0e9;
        }
    }

    void printRatios() const
    {
        std::printf ("\nprocessBlock against the bare oversampler pass (ns per host sample, stereo):\n");
        std::printf ("%-30s %12s %14s %8s\n", "benchmark", "processBlock", "oversampler", "ratio");
        for (const auto& [name, ns] : perSample)
        {
            if (name.rfind ("processBlock/", 0) != 0)
                continue;
            // processBlock/<product>/<rate>/<block> pairs with oversampler/<rate>/<block>.
            const auto configStart = name.find ('/', std::string ("processBlock/").size());
            const auto baseline = perSample.find ("oversampler" + name.substr (configStart));
            if (baseline == perSample.end() || baseline->second <= 0.0)
                continue;
            std::printf ("%-30s %12.1f %14.1f %8.2f\n", name.c_str(), ns, baseline->second, ns / baseline->second);
        }

        for (const auto& [name, ns] : perSample)
            if (name.rfind ("model/", 0) == 0)
                std::printf ("%-30s %9.1f ns per model sample (all channels), %.1f per host sample at 2x\n",
                             name.c_str(), ns, 2.0 * ns);
    }

private:
    std::map<std::string, double> perSample;
};
} // namespace

// The FET model alone, stereo at 96 kHz (a 48 kHz host), in the shell's chunks of 32.
void registerModelBenchmarks();

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& config : qm::bench::hostConfigs())
        qm::bench::measured (benchmark::RegisterBenchmark (("oversampler/" + qm::bench::configName (config)).c_str(),
                                                           [config] (benchmark::State& state)
                                                           { runOversampler (state, config); }));
    registerModelBenchmarks();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
