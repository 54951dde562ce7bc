// The state chunk of the shared processor shell, run for every product of the table.
#include "ProductTable.h"

#include "plugin/session/StateChunk.h"

#include <gmock/gmock.h>

namespace qm::test
{
namespace
{
    // Reads the normalised values, 0 to 1, in host order. Index i means the same parameter in two
    // instances of one product, which is what lets the tests compare whole vectors.
    std::vector<float> valuesOf (ProcessorShell& processor)
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    /** Moves every parameter off its default. */
    void changeEverything (ProcessorShell& processor)
    {
        // The target is worked out from the default and not from the current value, so calling
        // this again gives the same state. The loop over damaged chunks relies on that for an
        // equal start in each case.
        for (auto* p : processor.getParameters())
        {
            // The remainder wraps the sum back into the range: a default of 0.5 becomes 0.87, a
            // default of 0.8 becomes 1.17 and then 0.17.
            float value = std::fmod (p->getDefaultValue() + 0.37f, 1.0f);
            // A stepped parameter must land on one of its steps, or the value read back could
            // differ from the one set. With five steps and a default of 0, 0.37 * 4 = 1.48 rounds
            // to 1, giving 0.25. The test for more than one step also keeps the divisor from being
            // zero.
            if (p->getNumSteps() > 1 && p->isDiscrete())
                value = std::round (value * (float)(p->getNumSteps() - 1)) / (float)(p->getNumSteps() - 1);
            p->setValueNotifyingHost (value);
        }
    }

    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        // Only the first byte of each int in memory is appended. On a little-endian machine that
        // is the low byte, so 0xff adds the single byte FF.
        for (int v : values)
            block.append (&v, 1);
        return block;
    }
} // namespace

// Each test runs once per product row and gets a new instance at its defaults, because googletest
// constructs the fixture afresh for every test.
class StateChunk : public ::testing::TestWithParam<ProductRow>
{
protected:
    std::unique_ptr<ProcessorShell> processor = GetParam().create();

    juce::MemoryBlock save (ProcessorShell& from)
    {
        juce::MemoryBlock block;
        from.getStateInformation (block);
        return block;
    }

    /** A chunk whose root has the given tag and every parameter at the end of its range. */
    juce::MemoryBlock chunkWithRoot (const juce::String& tag)
    {
        juce::XmlElement root (tag);
        root.setAttribute ("stateVersion", 1);
        // The chunk holds plain values, not normalised ones, so a parameter is written only if it
        // is a ranged one that has an ID and can convert.
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                auto* param = root.createNewChildElement ("PARAM");
                param->setAttribute ("id", ranged->getParameterID());
                // Picks the end of the range far from the default: a default of 0.8 gives 0, a
                // default of 0.5 or less gives 1. No value equals its default, so loading the
                // chunk into a new instance visibly changes it.
                param->setAttribute ("value", ranged->convertFrom0to1 (ranged->getDefaultValue() > 0.5f ? 0.0f : 1.0f));
            }
        return statechunk::write (root);
    }
};

TEST_P (StateChunk, SavedChunkIsBinaryXmlOfTheParameterTree)
{
    const auto block = save (*processor);
    // The magic and the length take eight bytes together, so a chunk with any text in it must be
    // longer.
    ASSERT_GT (block.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*)block.getData(), 4), "VC2!");

    auto xml = statechunk::read (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), GetParam().stateType);
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");

    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (child->getStringAttribute ("id"));
    EXPECT_EQ (ids.size(), (int)GetParam().parameters.size());
}

TEST_P (StateChunk, RoundTripIntoAFreshInstanceRestoresEveryValue)
{
    changeEverything (*processor);
    const auto block = save (*processor);

    auto fresh = GetParam().create();
    // The second instance starts at its defaults, so the changed values it shows afterwards can
    // only have come from the chunk.
    fresh->setStateInformation (block.getData(), (int)block.getSize());
    const auto expected = valuesOf (*processor);
    const auto actual = valuesOf (*fresh);
    ASSERT_EQ (expected.size(), actual.size());
    // The tolerance allows for the rounding of a value that goes to plain units and text and back
    // again.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << processor->getParameters()[(int)i]->getName (64);
}

TEST_P (StateChunk, SessionTravelsWithTheChunk)
{
    // Slot A: a factory preset with one value changed; slot B: another change; editor state set.
    auto& session = *processor->session;
    session.loadFactoryPreset (2);
    const auto presetName = session.getPresetName();
    auto* firstSessionParameter = processor->getParameters()[0];
    firstSessionParameter->setValueNotifyingHost (0.25f);
    // Slot A is recorded before the switch, since the parameters show only the selected slot.
    const auto slotA = valuesOf (*processor);
    session.selectSlot (1);
    firstSessionParameter->setValueNotifyingHost (0.75f);
    const auto slotB = valuesOf (*processor);
    session.setUiProperty ("width", 900);
    session.setUiProperty ("drawer", true);
    const auto block = save (*processor);

    auto fresh = GetParam().create();
    // Gives the new instance something to undo. Without it, the check that nothing can be undone
    // after the restore would prove nothing about the restore clearing the history.
    fresh->session->pushUndoSnapshot();
    fresh->setStateInformation (block.getData(), (int)block.getSize());
    auto& restored = *fresh->session;
    EXPECT_FALSE (restored.canUndo());
    EXPECT_EQ (restored.getSlot(), 1);
    EXPECT_TRUE (restored.hasOtherSlot());
    EXPECT_EQ (restored.getPresetName(), presetName);
    EXPECT_EQ ((int)restored.getUiProperty ("width", 0), 900);
    EXPECT_TRUE ((bool)restored.getUiProperty ("drawer", false));
    EXPECT_EQ (valuesOf (*fresh), slotB);

    // Slot B was selected when the chunk was saved, so switching to A shows that the unselected
    // slot's values travelled too, together with its factory preset index.
    restored.selectSlot (0);
    const auto restoredA = valuesOf (*fresh);
    ASSERT_EQ (restoredA.size(), slotA.size());
    for (size_t i = 0; i < slotA.size(); ++i)
        EXPECT_NEAR (restoredA[i], slotA[i], 1.0e-4f);
    EXPECT_EQ (restored.getFactoryIndex(), 2);
}

TEST_P (StateChunk, RootTagIsComparedIgnoringCase)
{
    const auto block = chunkWithRoot (GetParam().stateType.toLowerCase());
    const auto before = valuesOf (*processor);
    processor->setStateInformation (block.getData(), (int)block.getSize());
    // The chunk sets every parameter away from its default, so unchanged values would mean that
    // the chunk was refused.
    EXPECT_NE (valuesOf (*processor), before);
}

TEST_P (StateChunk, ChunkAcceptedUnderAnotherSpellingIsSavedUnderTheProductsOwnRoot)
{
    const auto own = GetParam().stateType;
    // For the root QM11 the two spellings are qm11 and Qm11.
    for (const auto& tag : {own.toLowerCase(), own.substring (0, 1) + own.substring (1).toLowerCase()})
    {
        auto instance = GetParam().create();
        const auto block = chunkWithRoot (tag);
        instance->setStateInformation (block.getData(), (int)block.getSize());

        auto saved = statechunk::read (save (*instance));
        ASSERT_NE (saved, nullptr) << tag;
        EXPECT_EQ (saved->getTagName(), own) << "restored from " << tag;
        // Checks the live tree as well as the saved text: the root name taken from the chunk must
        // not stay behind in the instance.
        EXPECT_EQ (instance->parameters.state.getType().toString(), own) << "restored from " << tag;
    }
}

TEST_P (StateChunk, HostileChunksLeaveTheInstanceAsItWas)
{
    changeEverything (*processor);
    const auto saved = save (*processor);
    const auto before = valuesOf (*processor);

    juce::Random random (99);
    juce::MemoryBlock randomBytes (4096);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());
    juce::MemoryBlock magicThenRandom = bytes ({'V', 'C', '2', '!'});
    magicThenRandom.append (randomBytes.getData(), 512);
    // The four bytes after the magic are the length, lowest byte first: here 0x7fffffff, or
    // 2147483647, with two bytes of text behind it. The next block has all four bytes at FF, which
    // is -1 as a signed number.
    juce::MemoryBlock hugeLength = bytes ({'V', 'C', '2', '!', 0xff, 0xff, 0xff, 0x7f, '<', 'Q'});
    juce::MemoryBlock negativeLength = bytes ({'V', 'C', '2', '!', 0xff, 0xff, 0xff, 0xff, '<', 'Q', '/', '>'});
    // The text of a chunk every parameter of which differs from now, with bytes put into it.
    const auto otherText = [this]
    {
        // These texts would be complete chunks for this product but for the inserted bytes. Their
        // values differ from the current ones, so accepting one, even in part, shows up in the
        // comparison.
        const auto block = chunkWithRoot (GetParam().stateType);
        return statechunk::textOf (block);
    }();
    const auto insertedBefore = [&otherText] (const char* marker, const char* inserted)
    {
        // Inserts before the first occurrence of the marker only.
        const auto at = otherText.find (marker);
        return at == std::string::npos ? otherText : otherText.substr (0, at) + inserted + otherText.substr (at);
    };
    const auto notUtf8 = insertedBefore ("stateVersion", "note=\"\x80\" ");
    const auto withInstruction = insertedBefore ("<PARAM", "<?x?>text");
    auto deep = otherText.substr (0, otherText.find ('>') + 1); // the root's start tag alone
    // The elements are opened and never closed. A parser that calls itself for each level would
    // need 200000 nested calls here.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    juce::MemoryBlock wrongMagic = saved;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    const struct
    {
        const char* what;
        juce::MemoryBlock chunk;
    } cases[] = {
        {"empty", {}},
        {"magic only", bytes ({'V', 'C', '2', '!'})},
        {"eight header bytes", bytes ({'V', 'C', '2', '!', 4, 0, 0, 0})},
        {"zero length", bytes ({'V', 'C', '2', '!', 0, 0, 0, 0, '<', 'a', '/', '>'})},
        {"length beyond the data", hugeLength},
        {"negative length", negativeLength},
        {"wrong magic", wrongMagic},
        {"truncated to half", juce::MemoryBlock (saved.getData(), saved.getSize() / 2)},
        {"truncated by three bytes", juce::MemoryBlock (saved.getData(), saved.getSize() - 3)},
        {"random bytes", randomBytes},
        {"magic then random bytes", magicThenRandom},
        {"another product's chunk", chunkWithRoot (GetParam().otherStateType)},
        {"plain XML text", juce::MemoryBlock ("<QM11 stateVersion=\"1\"/>", 24)},
        {"a byte that is not UTF-8", statechunk::frame (notUtf8)},
        {"a lead byte at the very end", statechunk::frame (otherText + "\xff")},
        {"nested far too deeply", statechunk::frame (deep)},
        {"a processing instruction followed by text", statechunk::frame (withInstruction)},
        {"a broken character reference at the very end", statechunk::frame (otherText + "&#x")},
    };

    // One instance takes all the chunks in turn and is compared after each, so the label on the
    // first failure names the chunk that changed it; later failures may only repeat that change.
    for (const auto& c : cases)
    {
        processor->setStateInformation (c.chunk.getData(), (int)c.chunk.getSize());
        EXPECT_EQ (valuesOf (*processor), before) << c.what;
    }
    // A null pointer with a positive size and real data with a negative size must both be turned
    // away before anything is read.
    processor->setStateInformation (nullptr, 100);
    processor->setStateInformation (saved.getData(), -5);
    EXPECT_EQ (valuesOf (*processor), before);
}

// What the parameters take from a chunk is what the next saved chunk holds, also for entries a
// damaged or older chunk leaves odd, and whatever the instance held before.
TEST_P (StateChunk, WhatAChunkSetsIsWhatTheNextSavedChunkHolds)
{
    const auto block = chunkWithRoot (GetParam().stateType);
    const auto text = statechunk::textOf (block);
    const auto firstEntry = text.find ("<PARAM");
    // The offset of 2 steps past the closing "/>", so cutting from firstEntry to here removes the
    // whole entry.
    const auto firstEntryEnd = text.find ("/>", firstEntry) + 2;
    // The leading space belongs to the match, so text put in or cut out here leaves well-formed
    // spacing between the attributes.
    const auto firstValue = text.find (" value=", firstEntry);
    const auto idStart = text.find ("id=\"", firstEntry) + 4;
    const auto firstId = text.substr (idStart, text.find ('"', idStart) - idStart);
    auto& firstParameter = *processor->parameters.getParameter (firstId);

    // Each case edits the first entry and leaves the rest of the text alone. To drop the value,
    // the search for the closing quote starts at firstValue + 8, just past the space, the name,
    // the equals sign and the opening quote: an entry with id="x" value="3" keeps only id="x".
    const struct
    {
        const char* what;
        std::string text;
        bool lacksFirstValue;
    } cases[] = {
        {"a value given twice", text.substr (0, firstValue) + " value=\"0.5\"" + text.substr (firstValue), false},
        {"an entry without a value", text.substr (0, firstValue) + text.substr (text.find ('"', firstValue + 8) + 1),
         true},
        {"a parameter without an entry", text.substr (0, firstEntry) + text.substr (firstEntryEnd), true},
        {"another child with a parameter's id, given twice",
         text.substr (0, firstEntryEnd) + "<QM_SESSION id=\"" + firstId + "\" id=\"" + firstId + "\" value=\"" +
             juce::String (firstParameter.convertFrom0to1 (0.5f)).toStdString() + "\"/>" + text.substr (firstEntryEnd),
         false},
    };
    for (const auto& [what, chunkText, lacksFirstValue] : cases)
    {
        SCOPED_TRACE (what);
        // Puts the instance back to the same changed state, so that what the previous case loaded
        // cannot influence this one.
        changeEverything (*processor);
        save (*processor);

        const auto chunk = statechunk::frame (chunkText);
        processor->setStateInformation (chunk.getData(), (int)chunk.getSize());
        // Recorded before the next save, so the comparison is with what the parameters took from
        // the odd chunk itself.
        const auto taken = valuesOf (*processor);

        auto fresh = GetParam().create();
        // Moves the second instance off its defaults first. Otherwise a parameter missing from the
        // saved chunk could pass just because both instances happened to be at the default.
        changeEverything (*fresh);
        const auto saved = save (*processor);
        fresh->setStateInformation (saved.getData(), (int)saved.getSize());
        EXPECT_EQ (valuesOf (*fresh), taken);
        // The instance held changed values before the load, so a missing value must reset the
        // parameter and not leave the old setting in place.
        if (lacksFirstValue)
        {
            EXPECT_EQ (firstParameter.getValue(), firstParameter.getDefaultValue())
                << "a value the chunk lacks is the default";
        }
    }
}

TEST_P (StateChunk, AcceptedChunkWithHostileValuesKeepsEveryParameterInRange)
{
    juce::XmlElement root (GetParam().stateType);
    const char* hostile[] = {"nan", "inf", "-1e30", "1e30", "banana", ""};
    int n = 0;
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            auto* param = root.createNewChildElement ("PARAM");
            param->setAttribute ("id", ranged->getParameterID());
            // The six strings are dealt out in turn and start again at the seventh parameter, so
            // in a product with nine parameters the first three strings are used twice.
            param->setAttribute ("value", hostile[n++ % 6]);
        }
    // An entry with an unknown ID and no value must not spoil the rest of the chunk.
    root.createNewChildElement ("PARAM")->setAttribute ("id", "noSuchParameter");
    const auto block = statechunk::write (root);
    processor->setStateInformation (block.getData(), (int)block.getSize());

    // The values are normalised, so whatever the text said, each must end up finite and between 0
    // and 1.
    for (float v : valuesOf (*processor))
    {
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
    }

    // Goes on to run audio with the restored settings, since a bad value could do its harm only
    // once the model uses it. The input is noise between -0.5 and 0.5 from a fixed seed, the same
    // on every run.
    processor->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, 128)));
}

// The name function is needed because googletest accepts only letters, digits and underscores in a
// test name, and the display names contain a hyphen.
INSTANTIATE_TEST_SUITE_P (Products, StateChunk, ::testing::ValuesIn (productTable()),
                          [] (const auto& testInfo) { return productTestName (testInfo.param); });
} // namespace qm::test
