/*
 * Checks how a session's global settings reach the disk and come back, through whole TestProcessor
 * instances and, for a failed write, through SettingsFile alone. Many cases plant bytes at the
 * settings path before a processor is constructed, then look at the default preset it started with
 * and at the fallbacks its getter returns. Three outcomes are kept apart: bytes that hold no
 * settings document are set aside by the next write, a bad byte costs one key, and a file that
 * can't be read stays as it is. The fixture's wipe has to come before the planting, or it would
 * delete the planted file.
 */
#include "SessionTestSupport.h"

#include <platform/FileRead.h>
#include <platform/FileWrite.h>
#include <plugin/session/SettingsFile.h>

namespace qm::test
{
namespace
{
    using SessionSettingsTest = SessionTest;

    /** Puts the bytes at the path as they are, creating its folder. */
    ::testing::AssertionResult writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        // Written as data, not text, because some cases hold zero bytes or invalid UTF-8 that a
        // string would not carry unchanged.
        if (!file.replaceWithData (bytes.getData(), bytes.getSize()))
            return ::testing::AssertionFailure() << "could not write " << file.getFullPathName();
        return ::testing::AssertionSuccess();
    }
} // namespace

TEST_F (SessionSettingsTest, KeysLandInTheProductsPropertiesFileUnderTheUsersConfigFolder)
{
    TestProcessor qm11;
    TestProcessor qm33 (testConfig ("QM-33"));
    const auto expected = userConfigFolder().getChildFile ("Quillmere/QM-11.settings");
    EXPECT_EQ (qm11.session->getSettingsFile(), expected);

    // The two names differ in case alone, so the file must end up with two entries. A store that
    // ignored case would keep one, holding 999.
    qm11.session->setGlobalSetting ("width", 1234);
    qm11.session->setGlobalSetting ("Width", 999);
    ASSERT_TRUE (expected.existsAsFile()) << "a write saves at once";

    const auto xml = juce::parseXML (expected);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    EXPECT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildByAttribute ("name", "width")->getStringAttribute ("val"), "1234");

    EXPECT_EQ (qm11.session->getGlobalSetting ("width", 0).toString(), "1234") << "keys are case-sensitive";
    EXPECT_EQ (qm11.session->getGlobalSetting ("Width", 0).toString(), "999");
    // The other product has no "width" of its own, so the fallback 960 comes back instead of 1234.
    EXPECT_EQ ((int)qm33.session->getGlobalSetting ("width", 960), 960) << "each product has its own file";

    // Another instance reads what this one wrote; an empty value removes the key.
    TestProcessor later;
    EXPECT_EQ ((int)later.session->getGlobalSetting ("width", 0), 1234);
    later.session->setGlobalSetting ("width", "");
    // This instance wrote 1234 itself and was open before the removal, so the read must reflect
    // the other instance's change and not a stale copy. The one entry left in the file is "Width".
    EXPECT_FALSE (qm11.session->getGlobalSetting ("width", {}).toString().isNotEmpty());
    EXPECT_EQ (juce::parseXML (expected)->getNumChildElements(), 1);
}

TEST_F (SessionSettingsTest, UnreadableSettingsReadAsDefaultsAndAreReplacedOnTheNextWrite)
{
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
    };
    // strlen leaves the terminating zero out, so the block holds what a text file would.
    auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    // The tags are opened and not closed, so the document is malformed at any depth. At 200000
    // levels, a parser that recurses once per element could also run out of stack.
    auto nested = [] (int levels)
    {
        std::string t = "<PROPERTIES>";
        for (int i = 0; i < levels; ++i)
            t += "<a>";
        return juce::MemoryBlock (t.data(), t.size());
    };
    // The header claims a number of entries, but the data ends after a single key name with no
    // value. With 0x7fffffff that is 2147483647 entries, so a reader must not loop or allocate on
    // the strength of the count.
    auto binaryWithCount = [] (int count)
    {
        juce::MemoryOutputStream out;
        out.writeInt (('P' << 24) | ('R' << 16) | ('O' << 8) | 'P');
        out.writeInt (count);
        out.writeString ("defaultPreset");
        return out.getMemoryBlock();
    };
    const Case cases[] = {
        {"empty", {}},
        {"not XML", text ("defaultPreset=factory:5")},
        {"another root", text ("<SETTINGS><VALUE name=\"defaultPreset\" val=\"factory:5\"/></SETTINGS>")},
        {"value without a name", text ("<PROPERTIES><VALUE val=\"factory:5\"/></PROPERTIES>")},
        {"key in another case", text ("<PROPERTIES><VALUE name=\"DefaultPreset\" val=\"factory:5\"/></PROPERTIES>")},
        {"truncated", text ("<PROPERTIES><VALUE name=\"defaultPreset\" val=\"fact")},
        {"binary header claiming many entries", binaryWithCount (0x7fffffff)},
        {"nested far too deeply", nested (200000)},
        {"a processing instruction followed by text", text ("<PROPERTIES><?x?>text</PROPERTIES>")},
        {"random bytes",
         []
         {
             juce::MemoryBlock b (4096);
             // The fixed seed gives the same bytes on each run, so a failure can be repeated.
             juce::Random r (7);
             r.fillBitsRandomly (b.getData(), b.getSize());
             return b;
         }()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The fixture runs this once per test, not per case. Without it, the file saved by the
        // previous case and its set-aside copy would still be there.
        SetUp();
        ASSERT_TRUE (writeBytes (settingsFile(), c.bytes));

        // Constructed after the bytes are in place, because the default preset is applied at
        // start-up.
        TestProcessor p;
        EXPECT_EQ (p.session->getFactoryIndex(), 0) << "no valid default preset";
        // The fallback "none" tells a missing key from one that was read as empty.
        EXPECT_EQ (p.session->getGlobalSetting ("defaultPreset", "none").toString(), "none");
        EXPECT_EQ (p.session->getDefaultPresetName(), "");

        // A damaged file must not block later writes: the new key has to be readable straight
        // away.
        p.session->setGlobalSetting ("width", 1000);
        EXPECT_EQ ((int)p.session->getGlobalSetting ("width", 0), 1000);
    }

    // A file that held no settings document is set aside by the next write, not thrown away.
    {
        SetUp();
        const auto damaged = nested (1000);
        ASSERT_TRUE (writeBytes (settingsFile(), damaged));
        TestProcessor p;
        // withFileExtension swaps the last extension, so "QM-11.settings" becomes
        // "QM-11.settings.damaged" in the same folder.
        EXPECT_FALSE (settingsFile().withFileExtension (".settings.damaged").exists()) << "reading moves nothing";
        p.session->setGlobalSetting ("width", 1000);
        juce::MemoryBlock kept;
        EXPECT_TRUE (settingsFile().withFileExtension (".settings.damaged").loadFileAsData (kept));
        EXPECT_EQ (kept, damaged);
    }

    // A folder where the file belongs: reads give defaults, writes are lost quietly.
    SetUp();
    settingsFile().createDirectory();
    TestProcessor p;
    p.session->setGlobalSetting ("width", 1000);
    // Reading back the fallback 5 and not 1000 shows that the value isn't held in memory as though
    // it had been saved.
    EXPECT_EQ ((int)p.session->getGlobalSetting ("width", 5), 5);
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (SessionSettingsTest, AByteThatIsNotUtf8CostsOnlyTheKeyHoldingItAndReadingChangesNothing)
{
    // Anything passed as "after" lands behind the closing root tag, which lets a case put a bad
    // byte outside the keys.
    auto document = [] (const std::string& values, const std::string& after = {})
    {
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n";
        const auto t = head + values + "</PROPERTIES>\r\n" + after;
        return juce::MemoryBlock (t.data(), t.size());
    };
    auto value = [] (const std::string& name, const std::string& text)
    { return "  <VALUE name=\"" + name + "\" val=\"" + text + "\"/>\r\n"; };
    const auto preset = value ("defaultPreset", "factory:3");
    // C3 A9 is a valid two-byte character. It must survive in each case, which shows that bytes
    // outside ASCII are not the reason a key is dropped.
    const auto place = value ("place", "caf\xc3\xa9");
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
        const char* width; // as read back; "none" when the key is lost
    };
    // FF can't occur in UTF-8, C3 needs a continuation byte where "t" follows, and F0 opens a
    // four-byte sequence that the end of the file cuts off. The zero byte is appended as a
    // character, because a literal converted to std::string would stop at it.
    const Case cases[] = {
        {"in a value", document (preset + value ("width", "12\xff") + place), "none"},
        {"a zero byte in a value", document (preset + place + value ("width", std::string ("12") + '\0' + "00")),
         "none"},
        {"in a key's name", document (preset + value ("wid\xc3th", "1200") + place), "none"},
        {"a lead byte at the very end", document (preset + value ("width", "1200") + place, "\xf0"), "1200"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        ASSERT_TRUE (writeBytes (settingsFile(), c.bytes));

        TestProcessor p;
        EXPECT_EQ (p.session->getFactoryIndex(), 3) << "the default preset still applies";
        EXPECT_EQ (p.session->getGlobalSetting ("width", "none").toString(), c.width);
        EXPECT_EQ (p.session->getGlobalSetting ("place", {}).toString(), juce::String::fromUTF8 ("caf\xc3\xa9"));

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (settingsFile().loadFileAsData (onDisk));
        EXPECT_EQ (onDisk, c.bytes) << "reading changes nothing";
        EXPECT_FALSE (settingsFile().withFileExtension (".settings.damaged").exists());

        // The next write keeps every key that could be read.
        p.session->setGlobalSetting ("width", 1100);
        const auto xml = juce::parseXML (settingsFile());
        ASSERT_NE (xml, nullptr);
        // The three are defaultPreset, place and width. In the case with the broken name, width is
        // a new entry and the unreadable one is gone.
        EXPECT_EQ (xml->getNumChildElements(), 3);
        EXPECT_EQ (xml->getChildByAttribute ("name", "defaultPreset")->getStringAttribute ("val"), "factory:3");
        EXPECT_EQ (xml->getChildByAttribute ("name", "width")->getStringAttribute ("val"), "1100");
    }
}

TEST (SettingsFileWrite, AFailedWriteLeavesTheOldFileAndTheChangeStillToSave)
{
    const auto folder = freshFolder ("settings-write");
    const auto file = folder.getChildFile ("QM-11.settings");
    const juce::String written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                                 "  <VALUE name=\"width\" val=\"900\"/>\r\n</PROPERTIES>\r\n";
    SettingsFile settings (file);
    settings.setValue ("width", "900");
    ASSERT_TRUE (settings.saveIfNeeded());
    EXPECT_EQ (file.loadFileAsString(), written) << "the framework's properties XML, byte for byte";

    settings.setValue ("width", "1200");
    {
        // The block limits the simulated failure to this one save; the retry below must run after
        // it ends.
        const platform::ScopedFailingWrites failing;
        EXPECT_FALSE (settings.saveIfNeeded());
    }
    EXPECT_EQ (file.loadFileAsString(), written);
    // The settings file itself is the one entry; a leftover temporary file would make it two.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing is left beside it";

    EXPECT_TRUE (settings.saveIfNeeded()) << "the change is still to be saved";
    // A second object reads the file afresh, so this proves what is on disk and not what the first
    // one remembers.
    EXPECT_EQ (SettingsFile (file).getValue ("width"), "1200");
}

TEST_F (SessionSettingsTest, AFileThatCannotBeReadIsLeftAsItIs)
{
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                              "  <VALUE name=\"defaultPreset\" val=\"factory:3\"/>\r\n"
                              "  <VALUE name=\"width\" val=\"1200\"/>\r\n</PROPERTIES>\r\n";
    // The inner block destroys the processor before the check, so a save made on destruction would
    // be caught as well. The file's text is compared by the caller, once it can be read again.
    auto readsAsEmptyAndStaysUntouched = [&]
    {
        {
            TestProcessor p;
            EXPECT_EQ (p.session->getFactoryIndex(), 0);
            EXPECT_EQ (p.session->getGlobalSetting ("width", "none").toString(), "none");
            // Saving now would throw away the keys that could not be read.
            p.session->setGlobalSetting ("width", 900);
        }
        EXPECT_FALSE (settingsFile().withFileExtension (".settings.damaged").exists());
    };

    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (text));
    {
        // The scope ends before the text is compared, so that comparison reads the file under
        // normal conditions.
        platform::ScopedUnreadableFiles unreadable;
        readsAsEmptyAndStaysUntouched();
    }
    EXPECT_EQ (settingsFile().loadFileAsString(), text);
#if defined(_WIN32)
    {
        // The lock would also stop the test's own read, so it is released before the comparison
        // that follows.
        const auto lock = lockAgainstReading (settingsFile());
        ASSERT_NE (lock, nullptr);
        readsAsEmptyAndStaysUntouched();
    }
    EXPECT_EQ (settingsFile().loadFileAsString(), text);
#endif
    // The same file now gives preset 3, so the earlier 0 came from the failed read and not from
    // the content.
    TestProcessor afterwards;
    EXPECT_EQ (afterwards.session->getFactoryIndex(), 3);
}

TEST_F (SessionSettingsTest, AnythingButARegularFileAtItsPathReadsAsNoKeysAtOnce)
{
    for (const auto& kind : notRegularFiles())
    {
        SCOPED_TRACE (kind.label);
        SetUp();
        settingsFile().getParentDirectory().createDirectory();
        // The folder has to exist first, since make puts its object at the settings path itself.
        ASSERT_TRUE (kind.make (settingsFile()));

        // A read that waited on such an object would hang the test here or in the getter instead
        // of failing an expectation.
        TestProcessor p;
        EXPECT_EQ (p.session->getFactoryIndex(), 0);
        EXPECT_EQ (p.session->getGlobalSetting ("width", "none").toString(), "none");
        EXPECT_FALSE (settingsFile().withFileExtension (".settings.damaged").exists());
    }
}
} // namespace qm::test
