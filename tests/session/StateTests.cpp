/*
 * Checks that an instance's state, meaning its parameter values and the QM_SESSION record of
 * presets, slots and UI properties, survives the trip through a state chunk. Cases take a chunk
 * from saveState, often open it with stateTreeOf to inspect or damage it, pack it again with
 * chunkOf, and restore it into a new TestProcessor. Damage inside a readable record falls back
 * piece by piece, while an unreadable chunk or one from another product leaves the instance alone.
 * Table-driven cases build a new processor per row, so edits and undo entries don't carry over.
 */
#include "SessionTestSupport.h"

#include <plugin/session/StateChunk.h>

#include <functional>

namespace qm::test
{
namespace
{
    using SessionStateTest = SessionTest;

    juce::ValueTree stateTreeOf (const juce::MemoryBlock& block)
    {
        // An unreadable chunk gives an invalid tree. Lookups on it return empty results, so
        // callers see a failed expectation and not a crash.
        const auto xml = statechunk::read (block);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    juce::MemoryBlock chunkOf (const juce::ValueTree& tree)
    {
        // The tree must be valid: createXml returns null for an invalid one, and the result is
        // dereferenced.
        return statechunk::write (*tree.createXml());
    }

    int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        int n = 0;
        for (const auto& child : tree)
            n += child.hasType (type) ? 1 : 0;
        return n;
    }
} // namespace

TEST_F (SessionStateTest, RoundTripWithBothSlotsEditedRestoresEverythingIntoAFreshInstance)
{
    TestProcessor original;
    auto& s = *original.session;
    s.loadFactoryPreset (5);
    original.userSets ("output", 0.3f); // A is modified
    // Taken before the switch, because afterwards the current values belong to slot B.
    const auto a = s.getCurrentValues();
    s.selectSlot (1);
    // Saved while B is selected, so B gets the user preset and A keeps "Factory 5". The edits
    // below come after the save and leave B modified against it.
    ASSERT_TRUE (s.saveUserPreset ("B side"));
    original.userSets ("attack", 0.9f);
    original.userSets ("power", 0.0f);
    s.setUiProperty ("width", 1500);
    s.setUiProperty ("drawer", true);
    const auto b = s.getCurrentValues();

    const auto chunk = original.saveState();
    // The header alone takes 8 bytes, so a larger chunk carries some text.
    ASSERT_GT (chunk.getSize(), 8u);
    EXPECT_EQ (juce::String (static_cast<const char*> (chunk.getData()), 4), "VC2!");
    const auto tree = stateTreeOf (chunk);
    EXPECT_EQ (tree.getType().toString(), "QM11");
    EXPECT_EQ ((int)tree.getProperty ("stateVersion"), 1);
    EXPECT_EQ (countChildren (tree, "QM_SESSION"), 1);
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType().toString(), "QM_SESSION") << "the record comes last";

    TestProcessor restored;
    auto& r = *restored.session;
    // Moves the new instance away from its defaults, so the restore has a value to overwrite.
    restored.userSets ("input", 0.1f);
    restored.restoreState (chunk);

    EXPECT_TRUE (valuesNear (r.getCurrentValues(), b));
    EXPECT_EQ (r.getSlot(), 1);
    EXPECT_EQ (r.getPresetName(), "B side");
    EXPECT_EQ (r.getFactoryIndex(), -1);
    EXPECT_EQ (r.getUserPresetFile(), presetFolder().getChildFile ("B side.qmpreset"));
    EXPECT_TRUE (r.isModified()) << "base values travel with the record";
    EXPECT_EQ ((int)r.getUiProperty ("width", 0), 1500);
    EXPECT_TRUE ((bool)r.getUiProperty ("drawer", false));
    EXPECT_FALSE (r.canUndo());
    EXPECT_FALSE (r.canRedo());

    // Slot A was not selected when the state was saved, so its values and preset could have come
    // only from the record's part for the other slot.
    r.selectSlot (0);
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Parameters outside the session are skipped: "power" was switched off after these values
        // were taken, so they can't be expected to match.
        if (r.isSessionParameter ((int)i))
        {
            EXPECT_NEAR (r.getCurrentValues()[i], a[i], 1.0e-4f) << i;
        }
    }
    EXPECT_EQ (r.getPresetName(), "Factory 5");
    EXPECT_EQ (r.getFactoryIndex(), 5);
    EXPECT_TRUE (r.isModified());

    // Saving the restored instance replaces the stale record instead of adding a second one.
    EXPECT_EQ (countChildren (stateTreeOf (restored.saveState()), "QM_SESSION"), 1);
}

TEST_F (SessionStateTest, SaveBeforeAnySwitchHasNoOtherSlot)
{
    TestProcessor original;
    const auto record = stateTreeOf (original.saveState()).getChildWithName ("QM_SESSION");
    ASSERT_TRUE (record.isValid());
    for (const char* absent : {"otherName", "otherFactory", "otherUser"})
        EXPECT_FALSE (record.hasProperty (absent)) << absent;
    EXPECT_FALSE (record.getChildWithName ("OTHER").isValid());
    EXPECT_FALSE (record.getChildWithName ("OTHER_BASE").isValid());
    EXPECT_EQ (record.getChildWithName ("BASE").getNumChildren(), 7) << "all parameters, power and meter too";

    TestProcessor restored;
    // Gives the instance an other slot first. The final check then shows that the restore removes
    // it, not merely that there was none.
    restored.session->copyToOtherSlot();
    restored.restoreState (original.saveState());
    EXPECT_FALSE (restored.session->hasOtherSlot());
}

// Records as a host or an older build might hand them back: every part falls back to a default.
TEST_F (SessionStateTest, MalformedRecordsFallBackToDefaults)
{
    TestProcessor source;
    source.session->loadFactoryPreset (3);
    // 0.95 is a plain input of -20 + 0.95 * 40 = 18, against the 3 that preset 3 sets. The saved
    // state is therefore modified, and several rows rely on that.
    source.userSets ("input", 0.95f);
    // Puts the OTHER and OTHER_BASE parts into the record, which a later row needs in order to
    // remove one of them.
    source.session->copyToOtherSlot();
    const auto good = stateTreeOf (source.saveState());

    struct Case
    {
        const char* label;
        std::function<void (juce::ValueTree& record)> edit;
        std::function<void (Session&, TestProcessor&)> check;
    };
    // Attributes arrive from XML as text, so these edits set strings. "7" reads as 7 and is
    // limited to 1, while "B" has no digits and reads as 0, slot A.
    const Case cases[] = {
        {"slot 7 is limited to B", [] (auto& r) { r.setProperty ("slot", "7", nullptr); },
         [] (Session& s, auto&) { EXPECT_EQ (s.getSlot(), 1); }},
        {"slot -1 is limited to A", [] (auto& r) { r.setProperty ("slot", "-1", nullptr); },
         [] (Session& s, auto&) { EXPECT_EQ (s.getSlot(), 0); }},
        {"slot as text", [] (auto& r) { r.setProperty ("slot", "B", nullptr); },
         [] (Session& s, auto&) { EXPECT_EQ (s.getSlot(), 0); }},
        {"no properties at all", [] (auto& r) { r.removeAllProperties (nullptr); },
         [] (Session& s, auto&)
         {
             EXPECT_EQ (s.getPresetName(), "");
             EXPECT_EQ (s.getFactoryIndex(), -1);
             EXPECT_EQ (s.getUserPresetFile(), juce::File());
         }},
        {"relative user path reads as none", [] (auto& r) { r.setProperty ("user", "relative/x.qmpreset", nullptr); },
         [] (Session& s, auto&) { EXPECT_EQ (s.getUserPresetFile(), juce::File()); }},
        {"a factory index beyond the list still steps onto a listed preset",
         [] (auto& r) { r.setProperty ("factory", "99", nullptr); },
         [] (Session& s, auto&)
         {
             // The index is kept as stored, even though the list ends at 15. The step from there
             // is what must land on 0 to 15.
             EXPECT_EQ (s.getFactoryIndex(), 99);
             s.stepPreset (1);
             EXPECT_TRUE (juce::isPositiveAndBelow (s.getFactoryIndex(), 16));
         }},
        {"a user file that no longer exists keeps name and path",
         [] (auto& r)
         {
             r.setProperty ("name", "Gone", nullptr);
             // Without this the record would still name factory preset 3 next to the user file.
             r.setProperty ("factory", -1, nullptr);
             r.setProperty ("user", testHome().getChildFile ("nowhere/Gone.qmpreset").getFullPathName(), nullptr);
         },
         [] (Session& s, auto&)
         {
             EXPECT_EQ (s.getPresetName(), "Gone");
             EXPECT_EQ (s.getUserPresetFile(), testHome().getChildFile ("nowhere/Gone.qmpreset"));
         }},
        {"a missing BASE means not modified", [] (auto& r) { r.removeChild (r.getChildWithName ("BASE"), nullptr); },
         [] (Session& s, auto&) { EXPECT_FALSE (s.isModified()); }},
        {"unknown ids, junk and out-of-range values",
         [] (auto& r)
         {
             auto base = r.getChildWithName ("BASE");
             base.getChild (0).setProperty ("value", "junk", nullptr); // input: plain 0
             base.getChild (1).setProperty ("id", "nothing", nullptr); // output: keeps the current value
             base.getChild (2).setProperty ("value", 1.0e9, nullptr);  // attack: its top end
         },
         [] (Session& s, TestProcessor& p)
         {
             // The junk base is plain 0, or 0.5 normalised, while the restored input is 0.95, so
             // the two differ.
             EXPECT_TRUE (s.isModified()) << "input differs from the junk base value 0";
             // A separate check of the reader alone: given an invalid tree, it returns the start
             // value 0.25 it was passed.
             const auto baseInput = Session::readParamTree (juce::ValueTree(), {0.25f}, {&p.param ("input")});
             EXPECT_EQ (baseInput[0], 0.25f) << "an invalid list leaves the start values";
         }},
        {"OTHER without OTHER_BASE takes its values as base",
         [] (auto& r) { r.removeChild (r.getChildWithName ("OTHER_BASE"), nullptr); },
         [] (Session& s, auto&)
         {
             // With no base of its own, slot B is compared with its own values, so it can't count
             // as modified.
             s.selectSlot (1);
             EXPECT_FALSE (s.isModified());
         }},
        {"UI missing keeps the instance's own", [] (auto& r) { r.removeChild (r.getChildWithName ("UI"), nullptr); },
         [] (Session& s, auto&) { EXPECT_EQ ((int)s.getUiProperty ("width", 0), 777); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto edited = good.createCopy();
        // A ValueTree is a handle to shared data, so edits through "record" change "edited"
        // itself. The deep copy above keeps "good" intact for the next row.
        auto record = edited.getChildWithName ("QM_SESSION");
        c.edit (record);

        TestProcessor p;
        // Set before the restore, so the row without a UI part can tell a kept value from the
        // getter's fallback of 0.
        p.session->setUiProperty ("width", 777);
        p.restoreState (chunkOf (edited));
        c.check (*p.session, p);
    }

    // Without a record: the values come with the tree, the preset has only a name.
    auto bare = good.createCopy();
    bare.removeChild (bare.getChildWithName ("QM_SESSION"), nullptr);
    TestProcessor p;
    // Starts on B, so ending on slot 0 shows that a state without a record resets the slot.
    p.session->selectSlot (1);
    p.restoreState (chunkOf (bare));
    EXPECT_EQ (p.session->getPresetName(), "Untitled");
    EXPECT_EQ (p.session->getFactoryIndex(), -1);
    EXPECT_EQ (p.session->getSlot(), 0);
    EXPECT_FALSE (p.session->isModified());
    EXPECT_FALSE (p.session->hasOtherSlot());
    // The record was removed, so this value can have come only from the tree's own parameter
    // entries.
    EXPECT_NEAR (p.param ("input").getValue(), 0.95f, 1.0e-4f);
}

TEST_F (SessionStateTest, TruncatedRandomOrForeignChunksLeaveTheInstanceAsItWas)
{
    TestProcessor source;
    source.session->loadFactoryPreset (8);
    const auto good = source.saveState();

    auto foreign = stateTreeOf (good);
    // The content is the same as in the good chunk and only the root type differs, so the product
    // is the one reason to refuse it.
    juce::ValueTree qm33 ("QM33");
    qm33.copyPropertiesAndChildrenFrom (foreign, nullptr);

    juce::MemoryBlock random (2000);
    juce::Random (42).fillBitsRandomly (random.getData(), random.getSize());
    // The first 8 bytes are a valid header with the good chunk's length. The noise behind it
    // therefore gets past the header checks and has to be refused when the text is parsed.
    juce::MemoryBlock magicThenRandom (good.getData(), 8);
    magicThenRandom.append (random.getData(), random.getSize());

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"empty", {}},
        {"eight bytes", juce::MemoryBlock (good.getData(), 8)},
        {"truncated halfway", juce::MemoryBlock (good.getData(), good.getSize() / 2)},
        {"random bytes", random},
        {"magic then random bytes", magicThenRandom},
        {"another product's chunk", chunkOf (qm33)},
    };

    for (const auto& [label, bytes] : cases)
    {
        SCOPED_TRACE (label);
        TestProcessor p;
        auto& s = *p.session;
        // The good chunk holds preset 8, so starting from preset 2 makes anything taken over from
        // a partly read chunk visible.
        s.loadFactoryPreset (2);
        p.userSets ("input", 0.8f);
        const auto values = s.getCurrentValues();
        // A refused chunk must neither add an undo entry nor clear the ones already there, so the
        // count is compared and not just canUndo.
        const auto undoEntries = s.getNumUndoEntries();

        p.restoreState (bytes);
        EXPECT_TRUE (valuesNear (s.getCurrentValues(), values));
        EXPECT_EQ (s.getPresetName(), "Factory 2");
        EXPECT_EQ (s.getNumUndoEntries(), undoEntries);
        EXPECT_TRUE (s.isModified());
    }
}

TEST_F (SessionStateTest, DamagedChunkIsSavedBackWithOneFiniteEntryPerParameterUnderTheOwnRoot)
{
    TestProcessor source;
    source.userSets ("input", 0.7f);
    const auto tree = stateTreeOf (source.saveState());

    // The result is a handle into the given tree, so setting a property on it edits that tree. A
    // missing id gives an invalid tree.
    auto entryOf = [] (juce::ValueTree& state, const juce::String& id)
    {
        for (auto child : state)
            if (child.hasType ("PARAM") && child["id"].toString() == id)
                return child;
        return juce::ValueTree();
    };

    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> damage;
    };
    const Case cases[] = {
        {"a parameter without an entry", [&] (juce::ValueTree& t) { t.removeChild (entryOf (t, "output"), nullptr); }},
        {"a value that is not a number",
         [&] (juce::ValueTree& t) { entryOf (t, "attack").setProperty ("value", "nan", nullptr); }},
        {"the root in lower case",
         [] (juce::ValueTree& t)
         {
             juce::ValueTree lower ("qm11");
             lower.copyPropertiesAndChildrenFrom (t, nullptr);
             // The parameter is a reference, so this points the caller's "damaged" at the new
             // root, and that is what gets packed.
             t = lower;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto damaged = tree.createCopy();
        c.damage (damaged);

        TestProcessor p;
        p.restoreState (chunkOf (damaged));
        // Read before saving, as the reference for what the instance made of the damaged chunk.
        // The source's values would be wrong here, because a damaged entry needn't bring its value
        // along.
        const auto taken = p.session->getCurrentValues();
        auto saved = stateTreeOf (p.saveState());

        EXPECT_EQ (saved.getType().toString(), "QM11");
        // Together with the lookup per id below, an equal count means exactly one entry per
        // parameter: a duplicate would push the count up or leave some id without an entry.
        EXPECT_EQ (countChildren (saved, "PARAM"), (int)p.session->getParameters().size());
        for (auto* parameter : p.session->getParameters())
        {
            const auto id = parameter->getParameterID();
            auto entry = entryOf (saved, id);
            ASSERT_TRUE (entry.isValid()) << id;
            EXPECT_TRUE (std::isfinite ((double)entry["value"])) << id;
            // Entries hold plain values while the session reports normalised ones, hence the
            // conversion. An input of 0.7 is saved as 8, and (8 + 20) / 40 gives 0.7 again.
            EXPECT_FLOAT_EQ (parameter->convertTo0to1 ((float)(double)entry["value"]),
                             taken[(size_t)parameter->getParameterIndex()])
                << id << ": what the instance took is what it saves";
        }
    }
}
} // namespace qm::test
