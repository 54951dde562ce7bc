/*
 * Carries out the host tool's commands: describing a plug-in, rendering an audio file through it,
 * checking and saving its state, and writing test signals. Each command returns 0 on success and
 * otherwise returns through fail at the first step that goes wrong. The plug-in commands load a
 * Host, create an instance from it and use the helpers that list buses, measure levels and move
 * component chunks; info, render and state end by printing one report object. makeDrums and
 * makeTone need no plug-in and share writeWav with render. The Arguments must already hold the
 * positional entries a command reads, since they are indexed directly.
 */
#include "HostCommands.h"

#include "FactoryInfo.h"
#include "HostSupport.h"

#include "platform/FileRead.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace qmhost
{
namespace
{
    // Stands in for minus infinity, so silence gives a finite number that can be subtracted and
    // printed.
    constexpr double levelFloorDb = -200.0;
    // Far beyond any chunk the products write; a file that is larger is not one of theirs.
    constexpr juce::int64 maxChunkFileBytes = 64 * 1024 * 1024;

    juce::var busesOf (juce::AudioPluginInstance& instance, bool isInput)
    {
        juce::Array<juce::var> buses;
        for (int i = 0; i < instance.getBusCount (isInput); ++i)
        {
            // The buses are described by their default layout, so the result does not depend on
            // which layout is active at the time of the call.
            auto* bus = instance.getBus (isInput, i);
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", bus->getName());
            object->setProperty ("layout", bus->getDefaultLayout().getDescription());
            object->setProperty ("channels", bus->getDefaultLayout().size());
            object->setProperty ("enabledByDefault", bus->isEnabledByDefault());
            // The var takes a counted reference to the object, which is what frees it later.
            buses.add (juce::var (object));
        }
        return buses;
    }

    struct Levels
    {
        double peakDb = levelFloorDb, rmsDb = levelFloorDb;
        bool finite = true;
    };

    // 0.5 gives about -6.02 dB, while 1e-12 would give -240 and is raised to the floor. Zero and
    // NaN both fail the comparison and also return the floor, so the logarithm never sees them.
    double toDb (double linear)
    {
        return linear > 0.0 ? juce::jmax (levelFloorDb, 20.0 * std::log10 (linear)) : levelFloorDb;
    }

    // Takes the peak and one RMS over all channels together. With a constant 0.5 in one channel
    // and silence in the other, the mean square is 0.25 / 2 = 0.125, so the RMS is about -9.03 dB
    // against a peak of -6.02 dB.
    Levels measure (const juce::AudioBuffer<float>& buffer, int numChannels)
    {
        Levels levels;
        double peak = 0.0, sum = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double s = buffer.getSample (ch, i);
                // Tracked separately because the levels can hide a NaN: it does not raise the
                // peak, and it turns the sum into NaN, which toDb reports as the floor, just like
                // silence.
                levels.finite = levels.finite && std::isfinite (s);
                peak = juce::jmax (peak, std::abs (s));
                sum += s * s;
            }
        // At least 1, so an empty buffer gives the floor instead of a division by zero.
        const auto count = (double)juce::jmax (1, numChannels * buffer.getNumSamples());
        levels.peakDb = toDb (peak);
        levels.rmsDb = toDb (std::sqrt (sum / count));
        return levels;
    }

    juce::var levelsVar (const Levels& levels)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("peakDb", levels.peakDb);
        object->setProperty ("rmsDb", levels.rmsDb);
        return juce::var (object);
    }

    // Writes to a temporary file first and replaces the target at the end, so a failure on the way
    // does not leave a half-written file under the target's name.
    juce::Result writeWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        const auto failed = juce::Result::fail ("cannot write " + target.getFullPathName());
        juce::TemporaryFile temporary (target);
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
            if (!stream->openedOk())
                return failed;
            juce::WavAudioFormat wav;
            // placeholder
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), sampleRate, (unsigned int)buffer.getNumChannels(), 32, {}, 0));
            if (writer == nullptr)
                return failed;
            // Released only after the null test: when no writer is created, the stream still
            // belongs to this function and the unique_ptr has to delete it.
            stream.release(); // the writer owns it now
            if (!writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
                return failed;
        }
        // The inner scope has ended by now, so the writer has finished the file header and the
        // stream is closed before the file is moved over the target.
        return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failed;
    }

    /** The plug-in's own component chunk, as a host stores it inside its project. */
    juce::Result componentChunk (juce::AudioPluginInstance& instance, juce::MemoryBlock& chunk)
    {
        // JUCE wraps a VST3 state in binary XML, with the component's own bytes as base64 text in
        // the IComponent child. Unpacking that child gives the raw chunk; a missing child or
        // undecodable text counts as having no state.
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr ||
            !chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
            return juce::Result::fail ("the plug-in gave no component state");
        return juce::Result::ok();
    }

    /** Hands a raw component chunk to the plug-in the way JUCE's host restores a project. */
    void restoreComponentChunk (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
    {
        // The reverse of componentChunk: the same wrapper is built around the chunk, here with the
        // IComponent child alone. Nothing is returned, so callers compare valuesOf before and
        // after, or against saved values, to see the effect.
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        instance.setStateInformation (hostState.getData(), (int)hostState.getSize());
    }

    // Values are normalised and stand in getParameters order, so two lists from the same plug-in
    // can be compared index by index.
    juce::Array<float> valuesOf (juce::AudioPluginInstance& instance)
    {
        juce::Array<float> values;
        for (auto* p : instance.getParameters())
            values.add (p->getValue());
        return values;
    }
} // namespace

int info (const Arguments& args)
{
    // Declared before the instance, so that the instance is destroyed first and the host that made
    // it outlives it. The other plug-in commands keep the same order.
    Host host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (const auto opened = openInstance (host, args.positional[0], instance); opened.failed())
        return fail (opened);
    const auto& d = host.description;

    auto* result = new juce::DynamicObject();
    auto* description = new juce::DynamicObject();
    description->setProperty ("name", d.name);
    description->setProperty ("descriptiveName", d.descriptiveName);
    description->setProperty ("manufacturer", d.manufacturerName);
    description->setProperty ("version", d.version);
    description->setProperty ("category", d.category);
    description->setProperty ("format", d.pluginFormatName);
    // Padded to eight digits, so an id of 0x1A2B prints as 00001A2B.
    description->setProperty ("uniqueId", juce::String::toHexString (d.uniqueId).paddedLeft ('0', 8).toUpperCase());
    description->setProperty ("deprecatedUid",
                              juce::String::toHexString (d.deprecatedUid).paddedLeft ('0', 8).toUpperCase());
    description->setProperty ("identifier", d.createIdentifierString());
    description->setProperty ("isInstrument", d.isInstrument);
    description->setProperty ("numInputChannels", d.numInputChannels);
    description->setProperty ("numOutputChannels", d.numOutputChannels);
    result->setProperty ("description", juce::var (description));

    juce::File moduleFile;
    if (const auto found = moduleFileOf (host.bundle, moduleFile); found.failed())
        return fail (found);
    juce::var module;
    // Has to come after openInstance, because readFactory relies on the module being loaded and
    // initialised already.
    if (const auto read = readFactory (moduleFile, module); read.failed())
        return fail (read);
    result->setProperty ("module", module);
    result->setProperty ("name", instance->getName());

    auto* buses = new juce::DynamicObject();
    buses->setProperty ("inputs", busesOf (*instance, true));
    buses->setProperty ("outputs", busesOf (*instance, false));
    result->setProperty ("buses", juce::var (buses));

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    auto* layouts = new juce::DynamicObject();
    // The keys read input/output. checkBusesLayoutSupported is a query and leaves the instance's
    // current layout in place.
    layouts->setProperty ("mono/mono", instance->checkBusesLayoutSupported (layoutOf (mono, mono)));
    layouts->setProperty ("stereo/stereo", instance->checkBusesLayoutSupported (layoutOf (stereo, stereo)));
    layouts->setProperty ("mono/stereo", instance->checkBusesLayoutSupported (layoutOf (mono, stereo)));
    layouts->setProperty ("stereo/mono", instance->checkBusesLayoutSupported (layoutOf (stereo, mono)));
    result->setProperty ("layouts", juce::var (layouts));

    auto* latency = new juce::DynamicObject();
    // Latency may depend on the sample rate, so the instance is prepared afresh for each one and
    // released before the next. The keys are whole rates such as "44100".
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        instance->prepareToPlay (rate, 512);
        latency->setProperty (juce::String ((int)rate), readLatency (*instance));
        instance->releaseResources();
    }
    result->setProperty ("latency", juce::var (latency));

    juce::Array<juce::var> parameters;
    for (auto* p : instance->getParameters())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("index", p->getParameterIndex());
        // The stable parameter id exists on JUCE's hosted parameter type; for another type the id
        // key is left out.
        if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (p))
            object->setProperty ("id", hosted->getParameterID());
        object->setProperty ("name", p->getName (1024));
        object->setProperty ("label", p->getLabel());
        object->setProperty ("steps", p->getNumSteps());
        object->setProperty ("discrete", p->isDiscrete());
        object->setProperty ("default", p->getDefaultValue());
        // The texts at both ends and at the default show the parameter's range and unit as the
        // plug-in formats them, without changing its current value.
        object->setProperty ("textAtZero", p->getText (0.0f, 1024));
        object->setProperty ("textAtDefault", p->getText (p->getDefaultValue(), 1024));
        object->setProperty ("textAtOne", p->getText (1.0f, 1024));
        parameters.add (juce::var (object));
    }
    result->setProperty ("parameters", parameters);

    print (juce::var (result));
    return 0;
}

// Processes the whole file in place, block by block, and reports levels before and after. The
// output has as many samples as the input and is not shifted by the latency, which is reported so
// that a reader can allow for it.
int render (const Arguments& args)
{
    Host host;
    if (const auto loaded = host.load (args.positional[0]); loaded.failed())
        return fail (loaded);
    const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[1]);
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[2]);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (inFile.existsAsFile() ? formats.createReaderFor (inFile)
                                                                           : nullptr);
    if (reader == nullptr)
        return fail (juce::Result::fail ("cannot read audio file " + inFile.getFullPathName()));
    const int numChannels = (int)reader->numChannels;
    if (numChannels < 1 || numChannels > 2)
        return fail (juce::Result::fail ("only mono and stereo files can be rendered"));
    // Checked before the buffer is allocated. The limit is 600 seconds, so 28,800,000 samples at
    // 48000 Hz; even at 384000 Hz the 230,400,000 samples fit the int used below.
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > (juce::int64)reader->sampleRate * 600 ||
        reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return fail (juce::Result::fail ("audio file length or rate out of range: " + inFile.getFullPathName()));

    const int numSamples = (int)reader->lengthInSamples;
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    if (!reader->read (&audio, 0, numSamples, 0, true, true))
        return fail (juce::Result::fail ("cannot read audio file " + inFile.getFullPathName()));

    std::unique_ptr<juce::AudioPluginInstance> instance;
    // The instance is created after the file is opened because it needs the file's sample rate.
    if (const auto created = host.create (instance, reader->sampleRate, args.blockSize); created.failed())
        return fail (created);
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // The layout is set while the instance is not yet prepared, and it matches the file, so the
    // blocks below have the channels the plug-in expects.
    if (!instance->setBusesLayout (layoutOf (set, set)))
        return fail (juce::Result::fail ("the plug-in refuses a " + set.getDescription() + " layout"));
    // A setting that cannot be applied counts as a usage error and gets its own exit code.
    if (const auto applied = applySettings (*instance, args.settings); applied.failed())
        return fail (applied, usageExitCode);
    instance->prepareToPlay (reader->sampleRate, args.blockSize);
    const int latencyAfterPrepare = readLatency (*instance);

    // Must be measured before the loop, which overwrites the same buffer with the output.
    const auto input = measure (audio, numChannels);
    // The host's own bypass flips at the first block that starts at or after each given time; a
    // bypassed block goes to the plug-in as a host sends it while its bypass switch is on.
    auto switches = args.bypassSwitches;
    // The loop below looks at the first entry only, so the times have to be in ascending order.
    switches.sort();
    juce::Array<juce::var> switchedAt;
    bool bypassed = false;
    juce::MidiBuffer midi;
    // args.blockSize must be above zero, or start would never advance.
    for (int start = 0; start < numSamples; start += args.blockSize)
    {
        // At 48000 Hz with blocks of 512, a switch at 0.5 s falls on sample 24000 and takes effect
        // at the block starting at 24064. Two switches due at the same block cancel out, yet both
        // are listed in switchedAt. A time after the last block start is not applied and not
        // listed.
        while (!switches.isEmpty() && (double)start >= switches.getFirst() * reader->sampleRate)
        {
            switches.remove (0);
            bypassed = !bypassed;
            switchedAt.add (start);
        }
        // This buffer refers to the samples in audio instead of copying them. The last block may
        // be shorter: 1000 samples in blocks of 512 give 512 and then 488.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), numChannels, start,
                                        juce::jmin (args.blockSize, numSamples - start));
        if (bypassed)
            instance->processBlockBypassed (block, midi);
        else
            instance->processBlock (block, midi);
        // Events the plug-in wrote into the buffer would otherwise be fed back to it as input with
        // the next block.
        midi.clear();
    }
    instance->releaseResources();
    const auto output = measure (audio, numChannels);
    if (const auto written = writeWav (outFile, audio, reader->sampleRate); written.failed())
        return fail (written);

    auto* result = new juce::DynamicObject();
    result->setProperty ("plugin", instance->getName());
    result->setProperty ("sampleRate", reader->sampleRate);
    result->setProperty ("channels", numChannels);
    result->setProperty ("samples", numSamples);
    result->setProperty ("blockSize", args.blockSize);
    result->setProperty ("latency", latencyAfterPrepare);
    result->setProperty ("bypassSwitchedAt", switchedAt);
    result->setProperty ("input", levelsVar (input));
    result->setProperty ("output", levelsVar (output));
    auto* difference = new juce::DynamicObject();
    // Positive means louder than the input. A silent input counts as -200 dB, so an output at -6
    // dB then shows a difference of 194.
    difference->setProperty ("peakDb", output.peakDb - input.peakDb);
    difference->setProperty ("rmsDb", output.rmsDb - input.rmsDb);
    result->setProperty ("difference", juce::var (difference));
    result->setProperty ("outputFinite", output.finite);
    print (juce::var (result));
    return 0;
}

// Works in two ways: with a chunk file it restores that file into one instance and reports which
// parameters moved, and without one it makes a round trip between two instances. Differences found
// in either way are data in the report; the exit code stays 0.
int state (const Arguments& args)
{
    Host host;
    if (const auto loaded = host.load (args.positional[0]); loaded.failed())
        return fail (loaded);
    auto* result = new juce::DynamicObject();
    // Takes ownership at once, so the early returns below also free the result.
    juce::var resultVar (result);

    if (args.chunkFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.chunkFile);
        juce::MemoryBlock chunk;
        // An empty file is an empty chunk, which a host may well hand over.
        if (qm::platform::readRegularFile (file, maxChunkFileBytes, chunk) != qm::platform::FileRead::ok)
            return fail (juce::Result::fail ("cannot read chunk file " + file.getFullPathName()));

        std::unique_ptr<juce::AudioPluginInstance> instance;
        if (const auto created = host.create (instance); created.failed())
            return fail (created);
        instance->prepareToPlay (48000.0, 512);
        // Taken after prepareToPlay and directly before the restore, so that a difference comes
        // from the chunk.
        const auto before = valuesOf (*instance);
        restoreComponentChunk (*instance, chunk);
        const auto after = valuesOf (*instance);

        juce::Array<juce::var> changed;
        // The tolerance absorbs float rounding. Parameters are named, not numbered, in the report.
        for (int i = 0; i < before.size(); ++i)
            if (std::abs (before[i] - after[i]) > 1.0e-4f)
                changed.add (instance->getParameters()[i]->getName (1024));

        // The instance must still work: a block of noise comes out finite.
        juce::AudioBuffer<float> noise (2, 512);
        // A fixed seed gives the same noise on every run, with samples from -0.5 up to 0.5.
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                noise.setSample (ch, i, random.nextFloat() - 0.5f);
        juce::MidiBuffer midi;
        instance->processBlock (noise, midi);

        result->setProperty ("chunkBytes", (int)chunk.getSize());
        // Accepted means that at least one value moved, so a chunk holding the values the instance
        // already had reports false.
        result->setProperty ("accepted", !changed.isEmpty());
        result->setProperty ("changed", changed);
        result->setProperty ("outputFinite", measure (noise, 2).finite);
        print (resultVar);
        return 0;
    }

    // Every parameter moved away from its default, saved, restored into a fresh instance.
    std::unique_ptr<juce::AudioPluginInstance> original, restored;
    if (const auto created = host.create (original); created.failed())
        return fail (created);
    for (auto* p : original->getParameters())
    {
        // The sum wraps at 1: a default of 0.5 becomes 0.87, and 0.8 becomes 0.17.
        float value = std::fmod (p->getDefaultValue() + 0.37f, 1.0f);
        // Discrete values are snapped to a real step, as a value between steps might not come back
        // unchanged. With three steps 0.87 becomes round (1.74) / 2 = 1.0. The test for more than
        // one step also avoids dividing by zero.
        if (p->isDiscrete() && p->getNumSteps() > 1)
            value = std::round (value * (float)(p->getNumSteps() - 1)) / (float)(p->getNumSteps() - 1);
        p->setValueNotifyingHost (value);
    }
    // Comes before both the reading of the values and the saving, so that expected and chunk
    // describe the same state.
    flush (*original);
    const auto expected = valuesOf (*original);
    juce::MemoryBlock chunk;
    if (const auto saved = componentChunk (*original, chunk); saved.failed())
        return fail (saved);

    // A second instance starts from its defaults, so a value that matches has come through the
    // chunk or equals the default.
    if (const auto created = host.create (restored); created.failed())
        return fail (created);
    restoreComponentChunk (*restored, chunk);
    const auto actual = valuesOf (*restored);

    bool all = true;
    juce::Array<juce::var> parameters;
    for (int i = 0; i < expected.size(); ++i)
    {
        auto* p = restored->getParameters()[i];
        const bool same = std::abs (expected[i] - actual[i]) <= 1.0e-4f;
        all = all && same;
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", p->getName (1024));
        object->setProperty ("saved", expected[i]);
        object->setProperty ("restored", actual[i]);
        object->setProperty ("text", p->getText (actual[i], 1024));
        object->setProperty ("same", same);
        parameters.add (juce::var (object));
    }
    result->setProperty ("chunkBytes", (int)chunk.getSize());
    result->setProperty ("parameters", parameters);
    result->setProperty ("allRestored", all);
    print (resultVar);
    return 0;
}

// Writes the raw component chunk without JUCE's XML wrapper, which is the form that state reads
// back through args.chunkFile.
int saveState (const Arguments& args)
{
    Host host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (const auto opened = openInstance (host, args.positional[0], instance); opened.failed())
        return fail (opened);
    if (const auto applied = applySettings (*instance, args.settings); applied.failed())
        return fail (applied, usageExitCode);
    // The settings are flushed before the chunk is taken, in the same order as in state.
    flush (*instance);
    juce::MemoryBlock chunk;
    if (const auto saved = componentChunk (*instance, chunk); saved.failed())
        return fail (saved);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[1]);
    if (!target.replaceWithData (chunk.getData(), chunk.getSize()))
        return fail (juce::Result::fail ("cannot write " + target.getFullPathName()));
    return 0;
}

int makeDrums (const Arguments& args)
{
    // Two bars of a simple beat at 120 bpm, repeated: kick on 1 and 3, snare on 2 and 4, closed
    // hats on every eighth. Deterministic, so renders can be compared run to run.
    const double rate = args.sampleRate;
    const int numSamples = (int)std::round (args.seconds * rate);
    juce::AudioBuffer<float> audio (2, numSamples);
    audio.clear();
    // The snare and the hats draw from this one generator in turn, so changing the order or length
    // of the hits changes the noise in all later ones.
    juce::Random random (11);
    // Samples per beat: 120 bpm is half a second, so 24000 at 48000 Hz.
    const double beat = 0.5 * rate;

    // Adds to what is already there, so hits can overlap, and cuts a hit off at the end of the
    // buffer. The sample function receives the time in seconds since the start of the hit.
    auto addHit = [&] (int start, int length, auto&& sample)
    {
        for (int i = 0; i < length && start + i < numSamples; ++i)
        {
            const float s = sample ((double)i / rate);
            audio.addSample (0, start + i, s);
            audio.addSample (1, start + i, s);
        }
    };

    for (int eighth = 0; eighth * beat * 0.5 < numSamples; ++eighth)
    {
        // Computed from the index each time, so rounding does not build up. At 22050 Hz an eighth
        // is 5512.5 samples and the starts are 0, 5512, 11025.
        const int start = (int)(eighth * beat * 0.5);
        // Eighth 12 gives 12 / 2 = 6, and 6 % 4 = 2, the third beat, which is a kick. Odd eighths
        // fall between beats and get a hat alone.
        const int beatInBar = (eighth / 2) % 4;
        if (eighth % 2 == 0 && (beatInBar == 0 || beatInBar == 2))
            addHit (start, (int)(0.4 * rate),
                    [] (double t)
                    {
                        // The phase is the integral of a pitch falling from 120 Hz to 45 Hz with a
                        // 0.03 s time constant. Multiplying a changing frequency by t directly
                        // would give a different sweep.
                        const double phase = juce::MathConstants<double>::twoPi *
                                             (45.0 * t + (120.0 - 45.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
                        return (float)(0.8 * std::sin (phase) * std::exp (-t / 0.12));
                    });
        if (eighth % 2 == 0 && (beatInBar == 1 || beatInBar == 3))
            addHit (start, (int)(0.25 * rate),
                    [&random] (double t)
                    {
                        const double tone =
                            std::sin (juce::MathConstants<double>::twoPi * 185.0 * t) * std::exp (-t / 0.05);
                        const double noise = (random.nextDouble() * 2.0 - 1.0) * std::exp (-t / 0.07);
                        return (float)(0.35 * tone + 0.4 * noise);
                    });
        // Hats sound on top of the kick and snare. The largest sum is 0.8 + 0.12 = 0.92, so the
        // beat stays below full scale.
        addHit (start, (int)(0.05 * rate),
                [&random] (double t)
                { return (float)(0.12 * (random.nextDouble() * 2.0 - 1.0) * std::exp (-t / 0.012)); });
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[0]);
    if (const auto written = writeWav (target, audio, rate); written.failed())
        return fail (written);
    return 0;
}

// Writes a sine with a peak of 0.25, about -12 dB, the same in both channels. The phase starts at
// zero, so equal arguments give equal files.
int makeTone (const Arguments& args)
{
    const double rate = args.sampleRate;
    const int numSamples = (int)std::round (args.seconds * rate);
    juce::AudioBuffer<float> audio (2, numSamples);
    const auto step = juce::MathConstants<double>::twoPi * args.frequency / rate;
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the sample index instead of a running sum, which keeps rounding
        // errors from adding up over a long file.
        const auto s = (float)(0.25 * std::sin (step * i));
        audio.setSample (0, i, s);
        audio.setSample (1, i, s);
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args.positional[0]);
    if (const auto written = writeWav (target, audio, rate); written.failed())
        return fail (written);
    return 0;
}
} // namespace qmhost
