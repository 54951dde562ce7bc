/*
 * Exercises user presets from both ends: the files in the preset folder and what the session
 * reports after each operation. Tests write preset files or let the session write them, call it to
 * load, step, import, rename, delete or paste, then compare return values, parameter values,
 * preset identity and folder contents. A refused or failed operation is expected to return false
 * and leave files and session as they were. The preset folder and the settings file are shared by
 * the instances within a test, so what one instance stores decides how the next one starts.
 */
#include "SessionTestSupport.h"

#include <platform/FileWrite.h>
#include <platform/Trash.h>
#include <plugin/session/PresetFiles.h>

namespace qm::test
{
namespace
{
    using SessionPresetTest = SessionTest;

    // Converts the parameter's normalised 0 to 1 value to its own units, the form in which preset
    // files store values.
    float plain (TestProcessor& p, const char* id)
    {
        auto& param = p.param (id);
        return Session::toPlain (param, param.getValue());
    }

    // Keeps the order of the files, because the listing order is part of what the tests compare.
    juce::StringArray namesOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getFileName());
        return names;
    }
} // namespace

TEST_F (SessionPresetTest, SavedFileHoldsTheSessionParametersAsPlainValuesUnderTheTrimmedName)
{
    TestProcessor p;
    auto& s = *p.session;
    s.loadFactoryPreset (9); // input 9, ratio index 1
    p.userSets ("colour", 1.0f);
    // Power is changed as well, so that its absence from the file below is not just a matter of it
    // holding its default.
    p.userSets ("power", 0.0f);

    ASSERT_TRUE (s.saveUserPreset ("  Vocal: take 2  "));
    // The trimmed name is kept in full inside the file and in the session, while the file name
    // loses the colon.
    const auto file = presetFolder().getChildFile ("Vocal take 2.qmpreset");
    EXPECT_EQ (s.getUserPresetFile(), file);
    EXPECT_EQ (s.getPresetName(), "Vocal: take 2");
    // Saving moves the session's identity from factory preset 9 to the new file, and -1 means that
    // no factory preset is current.
    EXPECT_EQ (s.getFactoryIndex(), -1);
    EXPECT_FALSE (s.isModified());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QuillmerePreset");
    EXPECT_EQ (xml->getStringAttribute ("product"), "QM-11");
    EXPECT_EQ (xml->getStringAttribute ("format"), "1");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Vocal: take 2");
    juce::StringArray ids, values;
    for (auto* param : xml->getChildWithTagNameIterator ("Param"))
    {
        ids.add (param->getStringAttribute ("id"));
        values.add (param->getStringAttribute ("value"));
    }
    // The joined ids also fix the order of the entries, which the value indices below rely on: 0
    // is input, 3 is ratio and 4 is colour.
    EXPECT_EQ (ids.joinIntoString (","), "input,output,attack,ratio,colour") << "power and meter stay out";
    EXPECT_EQ (values[0], "9.0");
    EXPECT_EQ (values[3], "1.0");
    EXPECT_EQ (values[4], "1.0");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // Saving under the same name again overwrites that file.
    p.userSets ("output", 0.75f);
    ASSERT_TRUE (s.saveUserPreset ("Vocal: take 2"));
    EXPECT_EQ (s.getUserPresetFiles().size(), 1);
    // Child element 1 is the output entry. Its normalised 0.75 is written in plain units as 10.0.
    EXPECT_NEAR (juce::parseXML (file)->getChildElement (1)->getDoubleAttribute ("value"), 10.0, 1.0e-3);

    // A name of blanks is empty once trimmed, so there is nothing to save under.
    EXPECT_FALSE (s.saveUserPreset ("   "));
    EXPECT_FALSE (s.saveUserPreset ("???")) << "nothing of the name is legal in a file name";
}

// What each hostile or odd preset file does: whether it loads and, when it does, what it sets.
TEST_F (SessionPresetTest, LenientReaderLoadsWhatItCanAndNeverCrashes)
{
    // 200,000 opening tags of three characters make 600,000 characters, well short of the
    // oversized row below, so this row is about depth. A reader that calls itself once per nested
    // element would need 200,000 stack frames.
    const juce::String deep = juce::String::repeatedString ("<a>", 200000);
    // Bytes as a damaged file or another program's clipboard gives them, not all UTF-8.
    auto raw = [] (const char* bytes) { return juce::String::fromUTF8 (bytes, (int)std::strlen (bytes)); };
    struct Case
    {
        const char* label;
        juce::String text;
        bool loads;
        float input, output; // plain values after loading (only checked when it loads)
        juce::String name;
    };
    // The rows fix where the reader is lenient. Case is ignored in tag names but not in parameter
    // ids or the product, so "Input" is skipped and "qm-11" is refused, while a missing product is
    // accepted. A missing or unreadable value counts as 0, an oversized one is limited to the
    // range (1e30 becomes 20), and unknown ids are skipped. A preset of another product, broken
    // XML or a document type refuses the whole text.
    const Case cases[] = {
        {"complete", presetText ("Full", "<Param id=\"input\" value=\"4.5\"/><Param id=\"output\" value=\"-3\"/>"),
         true, 4.5f, -3.0f, "Full"},
        {"root tag in another case",
         "<quillmerepreset product=\"QM-11\" name=\"Lower\"><param id=\"input\" value=\"2\"/></quillmerepreset>", true,
         2.0f, 0.0f, "Lower"},
        {"no product", "<QuillmerePreset name=\"Any\"><Param id=\"output\" value=\"6\"/></QuillmerePreset>", true, 0.0f,
         6.0f, "Any"},
        {"no name: the file names it", "<QuillmerePreset><Param id=\"input\" value=\"1\"/></QuillmerePreset>", true,
         1.0f, 0.0f, "case"},
        {"unknown and case-shifted ids",
         presetText ("Odd", "<Param id=\"Input\" value=\"9\"/><Param id=\"bogus\" value=\"9\"/><Param value=\"9\"/>"),
         true, 0.0f, 0.0f, "Odd"},
        {"missing or junk values read as numbers",
         presetText ("Junk", "<Param id=\"input\"/><Param id=\"output\" value=\"abc\"/>"), true, 0.0f, 0.0f, "Junk"},
        {"out of range and non-finite values",
         presetText ("Wild", "<Param id=\"input\" value=\"1e30\"/><Param id=\"output\" value=\"nan\"/>"), true, 20.0f,
         0.0f, "Wild"},
        {"a later entry wins",
         presetText ("Twice", "<Param id=\"input\" value=\"1\"/><Param id=\"input\" value=\"-2\"/>"), true, -2.0f, 0.0f,
         "Twice"},
        {"power and meter are left alone",
         presetText ("Excluded", "<Param id=\"power\" value=\"0\"/><Param id=\"meter\" value=\"2\"/>"), true, 0.0f,
         0.0f, "Excluded"},
        {"another product", presetText ("Other", "<Param id=\"input\" value=\"5\"/>", "QM-33"), false, 0, 0, {}},
        {"product in another case",
         presetText ("Other", "<Param id=\"input\" value=\"5\"/>", "qm-11"),
         false,
         0,
         0,
         {}},
        {"another root", "<Preset product=\"QM-11\"><Param id=\"input\" value=\"5\"/></Preset>", false, 0, 0, {}},
        {"not XML", "this is not a preset", false, 0, 0, {}},
        {"truncated", presetText ("Cut", "<Param id=\"input\" value=\"5\"/>").substring (0, 60), false, 0, 0, {}},
        {"empty", "", false, 0, 0, {}},
        {"control characters", "\x01\x02\x7f<&;\x1b", false, 0, 0, {}},
        {"nested far too deeply", "<QuillmerePreset>" + deep, false, 0, 0, {}},
        {"a byte that is not UTF-8 reads as Windows-1252",
         raw (
             "<QuillmerePreset product=\"QM-11\" name=\"Bad\x80\"><Param id=\"input\" value=\"5\"/></QuillmerePreset>"),
         true, 5.0f, 0.0f, juce::String::fromUTF8 ("Bad\xe2\x82\xac")},
        {"a lead byte at the very end",
         raw (
             "<QuillmerePreset product=\"QM-11\" name=\"End\"><Param id=\"input\" value=\"5\"/></QuillmerePreset>\xff"),
         true, 5.0f, 0.0f, "End"},
        {"a processing instruction followed by text inside the root",
         presetText ("PI", "<?x?>text<Param id=\"input\" value=\"5\"/>"),
         false,
         0,
         0,
         {}},
        {"a broken character reference at the very end",
         presetText ("Ref", "<Param id=\"input\" value=\"5\"/>") + "&#x",
         false,
         0,
         0,
         {}},
        {"character references", presetText ("&#x52;&#101;f", "<Param id=\"input\" value=\"&#53;\"/>"), true, 5.0f,
         0.0f, "Ref"},
        {"a document type, whose entities would expand unchecked",
         "<!DOCTYPE p [<!ENTITY e \"5\">]>" + presetText ("Doc", "<Param id=\"input\" value=\"&e;\"/>"),
         false,
         0,
         0,
         {}},
        {"larger than any preset",
         presetText ("Big", "<Param id=\"input\" value=\"5\"/>" + juce::String::repeatedString (" ", 1100000)),
         false,
         0,
         0,
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TestProcessor p;
        auto& s = *p.session;
        // Starting from factory preset 3 with power and meter moved gives a refused text something
        // to disturb, and shows whether a loaded one touches the two parameters it should leave
        // alone.
        s.loadFactoryPreset (3);
        p.userSets ("power", 0.0f);
        p.userSets ("meter", 0.5f);
        const auto before = s.getCurrentValues();
        // The row without a name attribute expects "case", the stem of this file name.
        const auto file = writeFile (presetFolder().getChildFile ("case.qmpreset"), c.text);

        EXPECT_EQ (s.loadUserPreset (file), c.loads);
        EXPECT_EQ (s.pasteState (c.text), c.loads) << "pasted text follows the same rules";
        if (!c.loads)
        {
            // Checked after both the load and the paste, so neither may change the values or the
            // preset's identity when it refuses the text.
            EXPECT_TRUE (valuesNear (s.getCurrentValues(), before));
            EXPECT_EQ (s.getPresetName(), "Factory 3");
            continue;
        }
        EXPECT_NEAR (plain (p, "input"), c.input, 1.0e-3f);
        EXPECT_NEAR (plain (p, "output"), c.output, 1.0e-3f);
        EXPECT_NEAR (plain (p, "attack"), 100.0f, 1.0e-2f) << "unlisted parameters take their defaults";
        EXPECT_EQ (p.param ("power").getValue(), 0.0f);
        // Compared with the value read back before loading rather than with 0.5, so any rounding
        // by the parameter does not matter. The row that lists meter as 2 must not move it either.
        EXPECT_NEAR (p.param ("meter").getValue(), before[(size_t)p.indexOf ("meter")], 1.0e-4f);
        EXPECT_EQ (s.getPresetName(), c.name) << "a paste keeps the loaded file's identity";
        EXPECT_EQ (s.getUserPresetFile(), file);
    }

    TestProcessor p;
    EXPECT_FALSE (p.session->loadUserPreset (presetFolder().getChildFile ("missing.qmpreset")));
    const auto folderNamedLikeAPreset = presetFolder().getChildFile ("folder.qmpreset");
    // A folder that carries the preset extension: a check of the name alone would accept it.
    folderNamedLikeAPreset.createDirectory();
    EXPECT_FALSE (p.session->loadUserPreset (folderNamedLikeAPreset));
    EXPECT_FALSE (p.session->loadUserPreset ({}));
}

// Pins down the order of the ring that stepPreset walks: the factory presets, then the user files,
// then factory preset 0 again. Natural order compares numbers by value, so "Bass 2" comes before
// "bass 10", where plain text order would put 10 first.
TEST_F (SessionPresetTest, StepsThroughFactoryThenUserPresetsInNaturalOrderIgnoringCase)
{
    writeFile (presetFolder().getChildFile ("bass 10.qmpreset"),
               presetText ("bass 10", "<Param id=\"input\" value=\"10\"/>"));
    writeFile (presetFolder().getChildFile ("Bass 2.qmpreset"),
               presetText ("Bass 2", "<Param id=\"input\" value=\"2\"/>"));
    // The extension is matched whatever its case, so this file is listed. The text file and the
    // preset in the subfolder are not.
    writeFile (presetFolder().getChildFile ("Upper.QMPRESET"), presetText ("Upper", ""));
    writeFile (presetFolder().getChildFile ("notes.txt"), "not a preset");
    writeFile (presetFolder().getChildFile ("sub/Deep.qmpreset"), presetText ("Deep", ""));

    TestProcessor p;
    auto& s = *p.session;
    EXPECT_EQ (namesOf (s.getUserPresetFiles()).joinIntoString ("|"),
               "Bass 2.qmpreset|bass 10.qmpreset|Upper.QMPRESET");

    // Index 15 is the last factory preset, so the next step lands on the first user file.
    s.loadFactoryPreset (15);
    s.stepPreset (1);
    EXPECT_EQ (s.getPresetName(), "Bass 2");
    s.stepPreset (1);
    EXPECT_EQ (s.getPresetName(), "bass 10");
    // The first of these two steps reaches "Upper", the last user file, and the second wraps round
    // to the factory presets.
    s.stepPreset (1);
    s.stepPreset (1);
    EXPECT_EQ (s.getFactoryIndex(), 0) << "next after the last user preset is factory preset 0";
    s.stepPreset (-1);
    EXPECT_EQ (s.getPresetName(), "Upper");

    // With the current file deleted the position is outside the list.
    ASSERT_TRUE (s.deleteUserPreset (s.getUserPresetFile()));
    EXPECT_EQ (s.getPresetName(), "Upper (deleted)");
    // From a position outside the list, a step forward goes to the first preset and a step back to
    // the last. Further down, "bass 10" is the only user file left, so the step back lands there.
    s.stepPreset (1);
    EXPECT_EQ (s.getFactoryIndex(), 0);
    ASSERT_TRUE (s.loadUserPreset (presetFolder().getChildFile ("Bass 2.qmpreset")));
    ASSERT_TRUE (s.deleteUserPreset (s.getUserPresetFile()));
    s.stepPreset (-1);
    EXPECT_EQ (s.getPresetName(), "bass 10");

    // A corrupt file is listed; stepping onto it changes nothing, so the next step reaches it again.
    writeFile (presetFolder().getChildFile ("broken.qmpreset"), "<not closed");
    s.loadFactoryPreset (15);
    s.stepPreset (1);
    EXPECT_EQ (s.getPresetName(), "bass 10");
    s.stepPreset (1);
    EXPECT_EQ (s.getPresetName(), "bass 10");
}

// Puts each kind of non-regular file both in the preset folder and outside it, because loading and
// importing are tried from different places. None may be loaded, imported, listed or reached by
// stepping.
TEST_F (SessionPresetTest, OnlyRegularFilesAreListedLoadedOrImported)
{
    writeFile (presetFolder().getChildFile ("Real.qmpreset"), presetText ("Real", "<Param id=\"input\" value=\"3\"/>"));
    const auto outside = freshFolder ("odd-imports");
    TestProcessor p;
    auto& s = *p.session;
    for (const auto& kind : notRegularFiles())
    {
        SCOPED_TRACE (kind.label);
        // Dropping everything but lower-case letters turns the label into a plain file name. The
        // labels must stay distinct after this, or two kinds would claim the same path.
        const auto name = juce::String (kind.label).retainCharacters ("abcdefghijklmnopqrstuvwxyz") + ".qmpreset";
        ASSERT_TRUE (kind.make (presetFolder().getChildFile (name)));
        ASSERT_TRUE (kind.make (outside.getChildFile (name)));
        EXPECT_FALSE (s.loadUserPreset (presetFolder().getChildFile (name)));
        EXPECT_FALSE (s.importPresetFile (outside.getChildFile (name)));
    }
    EXPECT_EQ (namesOf (s.getUserPresetFiles()).joinIntoString ("|"), "Real.qmpreset");

    // "Real" follows the last factory preset and factory preset 0 follows "Real", so stepping
    // meets none of the odd files either.
    s.loadFactoryPreset (15);
    s.stepPreset (1);
    EXPECT_EQ (s.getPresetName(), "Real");
    s.stepPreset (1);
    EXPECT_EQ (s.getFactoryIndex(), 0);
}

// An import from outside is copied into the preset folder under a name that is not taken, with the
// extension changed to .qmpreset. A file already below that folder is loaded where it is.
TEST_F (SessionPresetTest, ImportCopiesUnderAFreeNameOrLoadsInPlace)
{
    const auto outside = freshFolder ("import-source");
    writeFile (presetFolder().getChildFile ("x.qmpreset"), presetText ("x", ""));
    writeFile (presetFolder().getChildFile ("take1.qmpreset"), presetText ("take1", ""));
    const auto upperY = writeFile (presetFolder().getChildFile ("Y.qmpreset"), presetText ("Y", ""));
    const auto upperYText = upperY.loadFileAsString();
    const auto inPlace = writeFile (presetFolder().getChildFile ("sub/inner.qmpreset"), presetText ("Inner", ""));

    struct Case
    {
        juce::File source;
        juce::String expectedTarget; // file name in the preset folder
    };
    // A taken name gets a 2 appended, with an underscore before it if the name ends in a digit:
    // "take1" becomes "take1_2", since "take12" would read as another number. Names differing only
    // in case count as taken, so "y" becomes "y2" beside "Y".
    const Case cases[] = {
        {writeFile (outside.getChildFile ("x.xml"), presetText ("x import", "<Param id=\"input\" value=\"3\"/>")),
         "x2.qmpreset"},
        {writeFile (outside.getChildFile ("take1.qmpreset"), presetText ("t", "")), "take1_2.qmpreset"},
        {writeFile (outside.getChildFile ("y.qmpreset"), presetText ("y", "")),
         "y2.qmpreset"}, // "Y" takes the name here too
        {writeFile (outside.getChildFile ("fresh.preset"), presetText ("f", "")), "fresh.qmpreset"},
    };

    TestProcessor p;
    auto& s = *p.session;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source.getFileName());
        ASSERT_TRUE (s.importPresetFile (c.source));
        EXPECT_EQ (s.getUserPresetFile(), presetFolder().getChildFile (c.expectedTarget));
        // The copy is the source text unchanged: the name attribute inside is not adapted to the
        // new file name.
        EXPECT_EQ (s.getUserPresetFile().loadFileAsString(), c.source.loadFileAsString());
    }
    EXPECT_EQ (upperY.loadFileAsString(), upperYText);

    // The search includes subfolders, so a copy made beside the file in "sub" would be counted
    // too.
    const auto countBefore = presetFolder().findChildFiles (juce::File::findFiles, true).size();
    ASSERT_TRUE (s.importPresetFile (inPlace));
    EXPECT_EQ (s.getUserPresetFile(), inPlace);
    EXPECT_EQ (s.getPresetName(), "Inner");
    EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, true).size(), countBefore) << "nothing copied";

    EXPECT_FALSE (
        s.importPresetFile (writeFile (outside.getChildFile ("other.qmpreset"), presetText ("o", "", "QM-33"))));
    EXPECT_FALSE (s.importPresetFile (writeFile (outside.getChildFile ("junk.qmpreset"), "junk")));
    // A refused import must not leave its copy in the preset folder.
    EXPECT_FALSE (presetFolder().getChildFile ("other.qmpreset").exists());
}

#if ! JUCE_WINDOWS // Windows file names ignore case: two names differing only in case are one file
// Covers renames where source, target and neighbouring files differ only in case. Changing the
// case of the file's own name is allowed, but a name held by another file in any case is refused,
// so no rename can replace a second preset.
TEST_F (SessionPresetTest, RenameNeverLosesAFileWhoseNameDiffersOnlyInCase)
{
    struct Case
    {
        const char* label;
        juce::StringArray existing; // file stems in the preset folder
        juce::String from, to;
        bool succeeds;
        juce::StringArray afterwards; // file stems afterwards
    };
    const Case cases[] = {
        {"change of case only", {"bass"}, "bass", "Bass", true, {"Bass"}},
        {"onto another file differing in case", {"bass", "Bass"}, "bass", "BASS", false, {"Bass", "bass"}},
        {"onto the source's case twin", {"bass", "Bass"}, "Bass", "bass", false, {"Bass", "bass"}},
        {"another preset's name in another case", {"drums", "bass"}, "drums", "Bass", false, {"bass", "drums"}},
        {"another preset's exact name", {"drums", "bass"}, "drums", "bass", false, {"bass", "drums"}},
        {"the same name rewrites in place", {"drums"}, "drums", "drums", true, {"drums"}},
        {"a free name", {"drums"}, "drums", " Kit: 1 ", true, {"Kit 1"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Run again for each row because the folder's whole contents are compared below, and files
        // left from the previous row would upset that.
        SetUp();
        for (const auto& stem : c.existing)
            writeFile (presetFolder().getChildFile (stem + ".qmpreset"),
                       presetText (stem, "<Param id=\"input\" value=\"1\"/>"));
        // The texts are kept because names alone would not show that a refused rename had
        // overwritten one file with another.
        juce::StringArray contentsBefore;
        for (const auto& stem : c.existing)
            contentsBefore.add (presetFolder().getChildFile (stem + ".qmpreset").loadFileAsString());

        TestProcessor p;
        auto& s = *p.session;
        const auto source = presetFolder().getChildFile (c.from + ".qmpreset");
        ASSERT_TRUE (s.loadUserPreset (source));
        // Makes the source the default preset, so that a successful rename also has to update the
        // stored path.
        s.setCurrentAsDefaultPreset();
        ChangeCounter changes (s);
        // Discards messages still pending from the steps above, so the count below belongs to the
        // rename alone.
        changes.take();

        EXPECT_EQ (s.renameUserPreset (source, c.to), c.succeeds);
        EXPECT_EQ (changes.take(), c.succeeds ? 1 : 0);

        juce::StringArray stems;
        for (const auto& f : presetFolder().findChildFiles (juce::File::findFiles, false))
            stems.add (f.getFileNameWithoutExtension());
        // Sorting with false is case-sensitive and puts capitals first, which is why the table
        // lists "Bass" before "bass".
        stems.sort (false);
        EXPECT_EQ (stems, c.afterwards);

        if (!c.succeeds)
        {
            for (int i = 0; i < c.existing.size(); ++i)
                EXPECT_EQ (presetFolder().getChildFile (c.existing[i] + ".qmpreset").loadFileAsString(),
                           contentsBefore[i]);
            EXPECT_EQ (s.getUserPresetFile(), source);
            continue;
        }
        // The rows that succeed each end with a single file, so the first stem is the renamed
        // preset.
        const auto target = presetFolder().getChildFile (c.afterwards[0] + ".qmpreset");
        EXPECT_EQ (s.getUserPresetFile(), target);
        // For " Kit: 1 " the file becomes "Kit 1", while the session and the name attribute in the
        // file both hold "Kit: 1".
        EXPECT_EQ (s.getPresetName(), c.to.trim());
        EXPECT_EQ (juce::parseXML (target)->getStringAttribute ("name"), c.to.trim());
        EXPECT_EQ (s.getGlobalSetting ("defaultPreset", {}).toString(), "user:" + target.getFullPathName())
            << "the default preset follows the rename";
    }

    TestProcessor p;
    // The file lies outside the preset folder, so the rename is refused and the file stays where
    // it is.
    const auto outside = writeFile (freshFolder ("rename-outside").getChildFile ("a.qmpreset"), presetText ("a", ""));
    EXPECT_FALSE (p.session->renameUserPreset (outside, "b"));
    EXPECT_TRUE (outside.existsAsFile());
}
#endif

#if ! JUCE_WINDOWS // Windows file names ignore case: two names differing only in case are one file
// Saving again under exactly the same name overwrites, but a name that differs in case must create
// a second file beside the first.
TEST_F (SessionPresetTest, SaveNeverOverwritesAFileWhoseNameDiffersOnlyInCase)
{
    const auto twin = writeFile (presetFolder().getChildFile ("bass.qmpreset"), presetText ("bass", ""));
    const auto twinText = twin.loadFileAsString();
    TestProcessor p;
    ASSERT_TRUE (p.session->saveUserPreset ("Bass"));
    EXPECT_EQ (twin.loadFileAsString(), twinText);
    EXPECT_TRUE (presetFolder().getChildFile ("Bass.qmpreset").existsAsFile());
}
#endif

TEST_F (SessionPresetTest, DeleteMovesTheFileToTheTrash)
{
    TestProcessor p;
    auto& s = *p.session;
    ASSERT_TRUE (s.saveUserPreset ("Gone"));
    // This save makes "Kept" the current preset, so the first deletion below concerns a preset
    // that is not loaded.
    ASSERT_TRUE (s.saveUserPreset ("Kept"));
    const auto gone = presetFolder().getChildFile ("Gone.qmpreset");
    ChangeCounter changes (s);

    ASSERT_TRUE (s.deleteUserPreset (gone));
    EXPECT_FALSE (gone.exists());
    EXPECT_TRUE (recycleBinHolds ("Gone.qmpreset"));
    EXPECT_EQ (s.getPresetName(), "Kept") << "deleting another preset leaves the current one";
    EXPECT_EQ (changes.take(), 1);

    const auto kept = s.getUserPresetFile();
    ASSERT_TRUE (s.deleteUserPreset (kept));
    // Deleting the current preset drops its file from the session but keeps its name with a
    // suffix, so the settings in use still have a label.
    EXPECT_EQ (s.getPresetName(), "Kept (deleted)");
    EXPECT_EQ (s.getUserPresetFile(), juce::File());

    s.setCurrentAsDefaultPreset(); // name only: nothing to remember
    EXPECT_FALSE (s.getGlobalSetting ("defaultPreset", {}).toString().isNotEmpty());

    // Deletion is limited to the preset folder: a file elsewhere is refused and stays.
    const auto outside = writeFile (freshFolder ("delete-outside").getChildFile ("a.qmpreset"), "x");
    EXPECT_FALSE (s.deleteUserPreset (outside));
    EXPECT_TRUE (outside.existsAsFile());
}

TEST_F (SessionPresetTest, AFailedWriteLeavesTheOldFileIntact)
{
    TestProcessor p;
    auto& s = *p.session;
    ASSERT_TRUE (s.saveUserPreset ("Keep"));
    const auto file = s.getUserPresetFile();
    const auto original = file.loadFileAsString();
    // The edit makes the session differ from the saved file, so a save that wrote anything would
    // change the text, and one that wrongly counted as done would clear the modified state.
    p.userSets ("input", 0.9f);
    const auto importSource =
        writeFile (freshFolder ("failing-import").getChildFile ("In.qmpreset"), presetText ("In", ""));

    {
        // Writes fail until this object goes out of scope. Renaming to the same name is included
        // because it rewrites the file in place and so depends on a write too.
        const platform::ScopedFailingWrites failing;
        EXPECT_FALSE (s.saveUserPreset ("Keep"));
        EXPECT_FALSE (s.renameUserPreset (file, "Keep"));
        EXPECT_FALSE (s.renameUserPreset (file, "Elsewhere"));
        EXPECT_FALSE (s.importPresetFile (importSource));
    }
    EXPECT_EQ (file.loadFileAsString(), original);
    EXPECT_TRUE (s.isModified()) << "a failed save leaves the session as it was";
    // One file means that "Keep" is alone in the folder: no "Elsewhere" from the rename, no "In"
    // from the import and no temporary file.
    EXPECT_EQ (
        presetFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes).size(), 1)
        << "no temporary or partial file is left behind";

    // The preset folder's place taken by a regular file: nothing can be written.
    SetUp();
    writeFile (presetFolder(), "a file where the folder belongs");
    EXPECT_FALSE (s.saveUserPreset ("Anything"));
    EXPECT_FALSE (s.importPresetFile (importSource));
    // The file in the way must not be replaced in order to make room for the folder.
    EXPECT_EQ (presetFolder().loadFileAsString(), "a file where the folder belongs");
    EXPECT_TRUE (s.getUserPresetFiles().isEmpty());
}

TEST_F (SessionPresetTest, CopyThenPasteChangesNothingAndOtherProductsAreRefused)
{
    TestProcessor p;
    auto& s = *p.session;
    s.loadFactoryPreset (7);
    const auto text = s.getStateAsText();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    GestureRecorder host (p);
    ASSERT_TRUE (s.pasteState (text));
    // Read after the first paste, which may itself add an undo entry. The second paste finds the
    // same state on top and must add none.
    const auto entries = s.getNumUndoEntries();
    ASSERT_TRUE (s.pasteState (text));
    EXPECT_TRUE (host.events.empty());
    EXPECT_FALSE (s.isModified());
    EXPECT_EQ (s.getNumUndoEntries(), entries) << "the second paste finds its state on top";
    EXPECT_EQ (s.getPresetName(), "Factory 7");

    // After an edit, pasting the copied text restores the values, and the session counts as
    // unmodified again.
    p.userSets ("input", 0.95f);
    ASSERT_TRUE (s.pasteState (text));
    EXPECT_FALSE (s.isModified());

    // The copied text names the product it came from, so an instance set up for another product
    // refuses it.
    TestProcessor other (testConfig ("QM-33"));
    EXPECT_FALSE (other.session->pasteState (text));
}

// The default is stored as text, either "factory:" with an index or "user:" with a full path, and
// getDefaultPresetName() turns that text back into a name to show.
TEST_F (SessionPresetTest, DefaultPresetForNewInstancesIsRememberedNamedAndCleared)
{
    TestProcessor p;
    auto& s = *p.session;
    EXPECT_EQ (s.getDefaultPresetName(), "");

    s.loadFactoryPreset (4);
    s.setCurrentAsDefaultPreset();
    EXPECT_EQ (s.getGlobalSetting ("defaultPreset", {}).toString(), "factory:4");
    EXPECT_EQ (s.getDefaultPresetName(), "Factory 4");

    ASSERT_TRUE (s.saveUserPreset ("Mine"));
    s.setCurrentAsDefaultPreset();
    EXPECT_EQ (s.getDefaultPresetName(), "Mine");
    {
        // A new instance reads the default as it is constructed and starts on that file without
        // being told to load it.
        TestProcessor next;
        EXPECT_EQ (next.session->getUserPresetFile(), presetFolder().getChildFile ("Mine.qmpreset"));
    }

    s.clearDefaultPreset();
    EXPECT_EQ (s.getDefaultPresetName(), "");
    // Clearing takes the key out of the settings file instead of storing an empty value.
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("defaultPreset"));

    // Index 15 is the last with a name, so 16 and -1 give none. A user path is named after its
    // file even though that file does not exist, and text without a known prefix gives an empty
    // name.
    const std::pair<juce::String, const char*> names[] = {
        {"factory:15", "Factory 15"},
        {"factory:16", ""},
        {"factory:-1", ""},
        {"user:" + testHome().getChildFile ("nowhere/Ghost.qmpreset").getFullPathName(), "Ghost"},
        {"other", ""},
    };
    for (const auto& [setting, name] : names)
    {
        s.setGlobalSetting ("defaultPreset", setting);
        EXPECT_EQ (s.getDefaultPresetName(), name) << setting;
    }
}
} // namespace qm::test
