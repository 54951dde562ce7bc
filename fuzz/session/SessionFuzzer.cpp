// Feeds arbitrary bytes to the session's readers over a small processor with the products'
// state layout. The first byte chooses the reader:
//   0  preset text: loaded from a user preset file, pasted, and applied as a parsed document
//   1  session record: the text parsed as a state tree, restored, then saved and restored again
//   2  update notice: parsed directly and read from the notice file
//   3  per-user settings file: the default preset and another key read from it
// With QM_FUZZ_WRITE_SEEDS=<folder> the target writes seeds from the session's own writers and
// exits.
#include "fuzz/session/FuzzEnvironment.h"
#include "session/SessionTestSupport.h"

#include <plugin/session/PresetFiles.h>
#include <plugin/session/StateChunk.h>
#include <plugin/session/UpdateNotice.h>

#include <cmath>
#include <memory>

namespace
{
qm::test::TestProcessor* processor = nullptr;
juce::File presetFile;

void checkInstance()
{
    auto& s = *processor->session;
    qm::fuzz::check (s.getSlot() == 0 || s.getSlot() == 1, "the slot is A or B");
    const auto values = s.getCurrentValues();
    qm::fuzz::check (values.size() == s.getParameters().size(), "one value per parameter");
    for (auto v : values)
        qm::fuzz::check (v >= 0.0f && v <= 1.0f, "every parameter stays in its normalised range");
}

void writeSeeds (const juce::File& folder)
{
    auto& p = *processor;
    auto& s = *p.session;
    s.loadFactoryPreset (5);
    p.userSets ("attack", 0.7f);
    qm::fuzz::writeSeed (folder, "preset-pasted", 0, s.getStateAsText());
    if (auto xml = s.createPresetXml ("Seed"))
        qm::fuzz::writeSeed (folder, "preset-document", 0, xml->toString());

    s.selectSlot (1);
    p.userSets ("input", 0.2f);
    s.setUiProperty ("width", 1200);
    const auto chunk = p.saveState();
    if (auto xml = qm::statechunk::read (chunk))
        qm::fuzz::writeSeed (folder, "record-both-slots", 1, xml->toString());

    s.setCurrentAsDefaultPreset();
    s.setGlobalSetting ("width", 1200);
    qm::fuzz::writeSeed (folder, "settings", 3, s.getSettingsFile().loadFileAsString());

    qm::fuzz::writeSeed (
        folder, "notice", 2,
        juce::String ("{\"type\": \"qm-updates\", \"products\": {\"qm11\": {\"name\": \"QM-11\", "
                      "\"version\": \"1.0.9\"}, \"qm33\": {\"name\": \"QM-33\", \"version\": \"2.1\"}}}"));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qm::fuzz::startIsolated();
    processor = new qm::test::TestProcessor();
    presetFile = processor->session->getUserPresetFolder().getChildFile ("fuzz.qmpreset");

    qm::fuzz::writeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto selector = data[0] % 4;
    ++data;
    --size;
    const auto text = qm::fuzz::textOf (data, size);
    auto& s = *processor->session;

    switch (selector)
    {
    case 0:
    {
        qm::fuzz::writeBytes (presetFile, data, size);
        s.loadUserPreset (presetFile);
        s.pasteState (text);
        if (auto xml = qm::presetfiles::parseText (text))
            s.applyPresetXml (*xml, {}, false);
        break;
    }
    case 1:
    {
        // The same limits as a preset document: the record is a plug-in's own text.
        if (auto xml = qm::presetfiles::parseText (text))
        {
            auto tree = juce::ValueTree::fromXml (*xml);
            s.restoreFromState (tree);
            checkInstance();

            // The same bytes as a host hands them back inside a chunk, framed as they are: no
            // writer can write every tree the parser reads.
            processor->restoreState (qm::statechunk::frame (data, size));
            checkInstance();
            processor->restoreState (processor->saveState());
        }
        break;
    }
    case 3:
    {
        const auto settings = s.getSettingsFile();
        qm::fuzz::writeBytes (settings, data, size);
        s.getDefaultPresetName();
        s.getGlobalSetting ("width", 0);
        break;
    }
    default:
    {
        for (const auto& entry : qm::parseUpdatesFile (text))
            qm::fuzz::check (entry.name.isNotEmpty() && entry.version.containsOnly ("0123456789."),
                             "an accepted entry has a name and a plain version");
        const auto notice = qm::UpdateNotice::noticeFile();
        qm::fuzz::writeBytes (notice, data, size);
        qm::UpdateNotice ("QM-11", "1.0.1").checkForUpdate();
        break;
    }
    }

    checkInstance();
    qm::fuzz::deliverPendingMessages();
    return 0;
}
