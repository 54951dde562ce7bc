// Feeds arbitrary bytes to the processors' state chunk as a host hands it back. The first byte
// chooses: bit 0 the product (QM-11, QM-33), bit 1 whether the rest is the chunk itself or the
// XML text that the chunk wraps (so mutations reach the tree and the session record sooner).
// After each accepted chunk the state is saved and restored again, and a short block is run.
// With QM_FUZZ_WRITE_SEEDS=<folder> the target writes seeds from the processors' own chunks and
// exits.
#include "fuzz/session/FuzzEnvironment.h"
#include "plugin/session/StateChunk.h"
#include "products/qm11/QM11AudioProcessor.h"
#include "products/qm33/QM33AudioProcessor.h"

#include <cmath>
#include <memory>

namespace
{
constexpr int blockSize = 64;
qm::ProcessorShell* processors[2] = {};
juce::AudioBuffer<float>* buffer = nullptr;

std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    return values;
}

void checkParameters (juce::AudioProcessor& processor)
{
    for (auto v : valuesOf (processor))
        qm::fuzz::check (v >= 0.0f && v <= 1.0f, "every parameter stays in its range");
}

void writeSeeds (const juce::File& folder)
{
    for (int product = 0; product < 2; ++product)
    {
        auto& p = *processors[product];
        const auto prefix = juce::String (product == 0 ? "qm11" : "qm33");
        for (int preset : {0, 3})
        {
            if (preset > 0 && preset < (int)p.session->getConfig().factoryPresets.size())
                p.session->loadFactoryPreset (preset);
            p.session->selectSlot (preset > 0 ? 1 : 0);
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            qm::fuzz::writeSeed (folder, prefix + "-chunk-" + juce::String (preset), (uint8_t)product, chunk.getData(),
                                 chunk.getSize());
            if (auto xml = qm::statechunk::read (chunk))
                qm::fuzz::writeSeed (folder, prefix + "-text-" + juce::String (preset), (uint8_t)(product | 2),
                                     xml->toString());
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qm::fuzz::startIsolated();
    processors[0] = new QM11AudioProcessor();
    processors[1] = new QM33AudioProcessor();
    for (auto* p : processors)
        p->prepareToPlay (48000.0, blockSize);
    buffer = new juce::AudioBuffer<float> (2, blockSize);

    qm::fuzz::writeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto& processor = *processors[data[0] & 1];
    const bool wrapText = (data[0] & 2) != 0;
    ++data;
    --size;

    const auto before = valuesOf (processor);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (wrapText)
    {
        const auto chunk = qm::statechunk::frame (data, size);
        processor.setStateInformation (chunk.getData(), (int)chunk.getSize());
    }
    else
    {
        // The host's own copy, exactly as long as it says, so reads past the end are caught.
        std::vector<uint8_t> chunk (data, data + size);
        processor.setStateInformation (chunk.empty() ? nullptr : chunk.data(), (int)chunk.size());
    }
    checkParameters (processor);

    // What the processor writes after any chunk it took must read back to the same values.
    juce::MemoryBlock written;
    processor.getStateInformation (written);
    const auto accepted = valuesOf (processor);
    processor.setStateInformation (written.getData(), (int)written.getSize());
    const auto reread = valuesOf (processor);
    for (size_t i = 0; i < accepted.size(); ++i)
        if (std::abs (accepted[i] - reread[i]) > 1.0e-4f)
        {
            std::fprintf (
                stderr, "fuzz: %s was %g, %g after its own chunk:\n%s\n",
                processor.getParameters()[(int)i]->getName (64).toRawUTF8(), (double)accepted[i], (double)reread[i],
                juce::String::fromUTF8 ((const char*)written.getData() + 8, (int)written.getSize() - 9).toRawUTF8());
            qm::fuzz::check (false, "the written chunk gives back the state it came from");
        }

    if (accepted != before)
    {
        juce::MidiBuffer midi;
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer->setSample (ch, i, 0.5f * std::sin (0.05f * (float)i));
        processor.processBlock (*buffer, midi);
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            qm::fuzz::check (std::isfinite (buffer->getMagnitude (ch, 0, blockSize)), "the audio stays finite");
    }

    // Back to the state before this input, so inputs do not depend on each other much.
    processor.setStateInformation (saved.getData(), (int)saved.getSize());
    qm::fuzz::deliverPendingMessages();
    return 0;
}
