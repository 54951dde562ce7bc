/*
 * Feeds randomly damaged preset files, pasted text, saved state and update notices to one
 * processor and checks that its state stays usable. The texts come from a second instance and a
 * literal notice, and damage() alters a fresh copy of each in every round. A single random
 * generator drives all the damage, so the order of the calls that draw from it decides what a
 * given round tests. The processor under test lives through all rounds, so whatever one round
 * leaves behind is the starting point of the next.
 */
#include "SessionTestSupport.h"

#include <plugin/session/StateChunk.h>
#include <plugin/session/UpdateNotice.h>

namespace qm::test
{
namespace
{
    using SessionDamagedInputTest = SessionTest;

    // Seeded damage: bytes overwritten, dropped or duplicated, or the text cut short.
    juce::String damage (const juce::String& text, juce::Random& random)
    {
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        auto* data = static_cast<char*> (bytes.getData());
        // nextInt (8) gives 0 to 7, so a text takes 1 to 8 edits unless it shrinks to one byte or
        // less first.
        const int edits = 1 + random.nextInt (8);
        for (int i = 0; i < edits && bytes.getSize() > 1; ++i)
        {
            const auto at = (size_t)random.nextInt ((int)bytes.getSize());
            switch (random.nextInt (4))
            {
            case 0:
                data[at] = (char)random.nextInt (256);
                break;
            case 1:
                // Removes 1 to 16 bytes. A range that runs past the end is cut off at the end by
                // MemoryBlock.
                bytes.removeSection (at, 1 + (size_t)random.nextInt (16));
                break;
            case 2:
            {
                // From a copy: growing the block may move the bytes being inserted.
                const juce::MemoryBlock section (data + at, juce::jmin ((size_t)32, bytes.getSize() - at));
                bytes.insert (section.getData(), section.getSize(), at);
                break;
            }
            default:
                // at is below the current size, so this shortens the block by at least one byte.
                // With at 0 the block is empty, the loop ends and the result is an empty string.
                bytes.setSize (at);
                break;
            }
            // Every edit but the overwrite can reallocate the block, so the pointer is fetched
            // again before the next edit uses it.
            data = static_cast<char*> (bytes.getData());
        }
        return juce::String::fromUTF8 (data, (int)bytes.getSize());
    }
} // namespace

TEST_F (SessionDamagedInputTest, DamagedPresetsRecordsAndNoticesNeverBreakTheInstance)
{
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    juce::Random random (20261221);

    TestProcessor source;
    source.session->loadFactoryPreset (6);
    source.session->selectSlot (1);
    source.userSets ("attack", 0.8f);
    source.session->setUiProperty ("width", 1400);
    const auto presetTextOfSource = source.session->getStateAsText();
    const auto chunk = source.saveState();
    // Damage is applied to the XML text inside the chunk, not to the chunk bytes. A record that
    // still parses is packed again below, so the damage reaches the code that interprets the
    // state.
    const auto stateXml = statechunk::read (chunk)->toString();
    const auto noticeText = juce::String ("{\"type\": \"qm-updates\", \"products\": {\"qm11\": "
                                          "{\"name\": \"QM-11\", \"version\": \"1.0.9\"}}}");

    TestProcessor p;
    auto& s = *p.session;
    const auto file = presetFolder().getChildFile ("damaged.qmpreset");
    for (int round = 0; round < 300; ++round)
    {
        const auto preset = damage (presetTextOfSource, random);
        writeFile (file, preset);
        // Results are ignored here and for the paste: some damage leaves a loadable preset, so
        // both true and false are acceptable.
        s.loadUserPreset (file);
        s.pasteState (preset);

        const auto record = damage (stateXml, random);
        if (auto xml = juce::parseXML (record))
            p.restoreState (statechunk::write (*xml));

        {
            auto notice = UpdateNotice::noticeFile();
            notice.getParentDirectory().createDirectory();
            notice.replaceWithText (damage (noticeText, random));
            const auto offered = UpdateNotice ("QM-11", "1.0.1").checkForUpdate();
            EXPECT_TRUE (offered.isEmpty() || offered.containsOnly ("0123456789."));
        }

        ASSERT_TRUE (s.getSlot() == 0 || s.getSlot() == 1);
        ASSERT_EQ (s.getCurrentValues().size(), s.getParameters().size());
        // Both comparisons are false for NaN, so this catches non-finite values as well as values
        // out of range.
        for (auto value : s.getCurrentValues())
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f);
    }

    // The instance still works: switching, undo and saving behave.
    s.selectSlot (1 - s.getSlot());
    p.userSets ("input", 0.25f);
    s.undo();
    EXPECT_TRUE (s.saveUserPreset ("After damage"));
}
} // namespace qm::test
