/*
 * Checks how settings are read and saved, which updates get announced, and how the login entry is
 * switched on and off. The settings tests share a fixture that points QM_HARBOR_STATE at a fresh
 * folder, so loading, saving and announcing all work on one settings.json there. The login test
 * runs its steps on a single entry, in order, and removes it at the end.
 */
#include "HarborTestSupport.h"

#include "companion/services/Settings.h"
#include "platform/FileWrite.h"
#include "platform/LoginItem.h"

#include <gmock/gmock.h>

using namespace qmh;
using qmh::test::ScopedEnv;

namespace
{
// Googletest builds a new fixture object for each test, so the override held in env lasts until
// that test is over.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = qm::test::freshFolder ("state");
        env = std::make_unique<ScopedEnv> ("QM_HARBOR_STATE", folder.getFullPathName());
    }

    // Goes around saveSettings, so a test can put text in the file that saving would not produce.
    void write (const juce::String& text) { folder.getChildFile ("settings.json").replaceWithText (text); }

    juce::File folder;
    // A pointer, because the folder it needs is known only once SetUp runs.
    std::unique_ptr<ScopedEnv> env;
};

Update update (const char* id, const char* name, const char* version)
{
    return {id, name, version, {}};
}
} // namespace

// Text that does not parse as an object gives the defaults throughout. In a readable object each
// member is judged alone, so a bad one is dropped and its neighbours are kept.
TEST_F (SettingsTest, HostileFilesGiveDefaultsOrWhatIsReadable)
{
    struct Row
    {
        juce::String text;
        bool openAtLogin;
        bool closeHint;
        int notified;
    };
    auto raw = [] (const char* bytes) { return juce::String::fromUTF8 (bytes, (int)std::strlen (bytes)); };
    // The cut-off object says openAtLogin is false, yet true comes back because nothing is taken
    // from it. With notified as [1,2] both flags survive. Of qm11 and qm33 only the one with a
    // text version counts, giving 1. Numbers 0 and 1 read as false and true. One stray byte in a
    // version discards the whole file.
    const Row rows[] = {
        {"", true, false, 0},
        {"not json", true, false, 0},
        {"[true,true]", true, false, 0},
        {"null", true, false, 0},
        {"{\"openAtLogin\":false", true, false, 0},
        {juce::String::repeatedString ("[", 100000), true, false, 0},
        {R"({"notified":{"qm11":"1.0.2"}})", true, false, 1},
        {R"({"openAtLogin":false,"closeHintShown":true,"notified":[1,2]})", false, true, 0},
        {R"({"notified":"qm11"})", true, false, 0},
        {R"({"notified":{"qm11":{"v":1},"qm33":"1.0.1"}})", true, false, 1},
        {R"({"openAtLogin":0,"closeHintShown":1})", false, true, 0},
        {raw ("{\"openAtLogin\":false,\"notified\":{\"qm11\":\"1.0\x80\"}}"), true, false, 0},
    };
    for (auto& row : rows)
    {
        write (row.text);
        const auto s = loadSettings();
        // Cut to 60 characters because one row is 100000 brackets long.
        SCOPED_TRACE (row.text.substring (0, 60));
        EXPECT_EQ (s.openAtLogin, row.openAtLogin);
        EXPECT_EQ (s.closeHintShown, row.closeHint);
        EXPECT_EQ (s.notified.size(), row.notified);
    }

    folder.getChildFile ("settings.json").deleteFile();
    // A folder in the file's place can be neither read nor replaced: loading falls back to the
    // defaults and saving reports false.
    folder.getChildFile ("settings.json").createDirectory();
    EXPECT_TRUE (loadSettings().openAtLogin);
    EXPECT_FALSE (saveSettings ({}));
}

TEST_F (SettingsTest, WrittenFileRoundTripsInOrderWithCrLf)
{
    AppSettings s;
    s.openAtLogin = false;
    s.closeHintShown = true;
    s.notified.set ("qm33", "1.0.2");
    s.notified.set ("harbor", "1.0.5");
    ASSERT_TRUE (saveSettings (s));

    const auto text = folder.getChildFile ("settings.json").loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With every CR LF pair removed, any line feed still there would have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_LT (text.indexOf ("openAtLogin"), text.indexOf ("closeHintShown"));
    EXPECT_LT (text.indexOf ("closeHintShown"), text.indexOf ("notified"));
    // Ids keep the order they were set in; sorting would put harbor first.
    EXPECT_LT (text.indexOf ("qm33"), text.indexOf ("harbor"));

    const auto back = loadSettings();
    EXPECT_FALSE (back.openAtLogin);
    EXPECT_TRUE (back.closeHintShown);
    EXPECT_EQ (back.notified["harbor"], "1.0.5");
    // Saving leaves no temporary file beside the settings.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (SettingsTest, AFailedWriteKeepsTheSettingsThatWereSaved)
{
    AppSettings s;
    s.closeHintShown = true;
    ASSERT_TRUE (saveSettings (s));
    const auto saved = folder.getChildFile ("settings.json").loadFileAsString();

    // Both members now differ from the saved file, so a partly applied save would show.
    s.closeHintShown = false;
    s.notified.set ("qm11", "1.0.2");
    {
        // Writes fail while this object lives; the braces end that before the file is read back.
        const qm::platform::ScopedFailingWrites failing;
        EXPECT_FALSE (saveSettings (s));
    }
    EXPECT_EQ (folder.getChildFile ("settings.json").loadFileAsString(), saved);
    EXPECT_TRUE (loadSettings().closeHintShown);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no partial file is left";
}

// newUpdatesToNotify also records what it returns, so every call changes the answer to the next
// one and the order of these steps matters.
TEST_F (SettingsTest, AnnouncesOnlyWhatIsNewAndRecordsIt)
{
    write (R"({"notified":{"QM11":"1.0.2"}})");

    // Recorded ids match ignoring case; the same version is not announced again.
    EXPECT_TRUE (newUpdatesToNotify ({update ("qm11", "QM-11", "1.0.2")}).isEmpty());

    // 1.0.10 is newer than the recorded 1.0.2 because 10 is compared with 2 as a number; as plain
    // text it would sort first. The other two ids have no record yet. The result keeps the given
    // order.
    const auto kept = newUpdatesToNotify ({update ("qm33", "QM-33", "1.0.1"), update ("qm11", "QM-11", "1.0.10"),
                                           update ("harbor", "QM Harbor", "1.0.2")});
    ASSERT_EQ (kept.size(), 3);
    EXPECT_EQ (kept[0].id, "qm33");
    EXPECT_EQ (kept[2].id, "harbor");
    EXPECT_EQ (loadSettings().notified["qm11"], "1.0.10");

    // 1.0.9 is older than 1.0.10 by natural comparison.
    EXPECT_TRUE (newUpdatesToNotify ({update ("qm11", "QM-11", "1.0.9"), update ("qm33", "QM-33", "1.0.1")}).isEmpty());
    EXPECT_EQ (newUpdatesToNotify ({update ("qm11", "QM-11", "1.0.11")}).size(), 1);
}

// A single update is named in the title. From two on, the title holds the count and the text lists
// them, with commas between the earlier ones and "and" before the last.
TEST (UpdateAnnouncement, TitleAndTextForOneOrSeveral)
{
    const auto one = updateNoticeText ({update ("qm33", "QM-33", "1.0.2")});
    EXPECT_EQ (one.title, "QM-33 1.0.2 is available");
    EXPECT_EQ (one.text, "Open QM Harbor to update.");

    const auto two = updateNoticeText ({update ("qm33", "QM-33", "1.0.2"), update ("qm11", "QM-11", "1.0.3")});
    EXPECT_EQ (two.title, "2 Quillmere updates are available");
    EXPECT_EQ (two.text, "QM-33 1.0.2 and QM-11 1.0.3. Open QM Harbor to update.");

    const auto three = updateNoticeText (
        {update ("qm33", "QM-33", "1.0.2"), update ("qm11", "QM-11", "1.0.3"), update ("harbor", "QM Harbor", "1.1")});
    EXPECT_EQ (three.title, "3 Quillmere updates are available");
    EXPECT_EQ (three.text, "QM-33 1.0.2, QM-11 1.0.3 and QM Harbor 1.1. Open QM Harbor to update.");
}

TEST (StartAtLogin, WritesOnlyWhenNeededAndRemoves)
{
    // Stops if an entry already exists, as the steps below would overwrite and then remove it.
    ASSERT_FALSE (isLoginItemInstalled());
    EXPECT_TRUE (setOpenAtLogin (false)); // nothing there: nothing to do
    EXPECT_FALSE (qm::platform::loginItemFile (loginItemName).exists());

    ASSERT_TRUE (setOpenAtLogin (true));
    EXPECT_TRUE (isLoginItemInstalled());
    EXPECT_EQ (qm::platform::readLoginItem (loginItemName), loginCommand());
    // The closing quote ends the program path, which may contain spaces, before the argument.
    EXPECT_TRUE (loginCommand().endsWith ("\" --background"));

    // A second switch-on finds the same command and leaves the entry as it is.
#if ! JUCE_WINDOWS // the Windows entry is a registry value, not a file that could hold more
    const auto entry = qm::platform::loginItemFile (loginItemName);
    // Works as a marker: a rewrite would lose this line. The command must still read back the
    // same, or the next call would find a difference and write.
    entry.appendText ("# kept\n");
    ASSERT_EQ (qm::platform::readLoginItem (loginItemName), loginCommand());
    EXPECT_TRUE (setOpenAtLogin (true));
    EXPECT_TRUE (entry.loadFileAsString().contains ("# kept"));
#else
    EXPECT_TRUE (setOpenAtLogin (true));
    EXPECT_EQ (qm::platform::readLoginItem (loginItemName), loginCommand());
#endif

    // Another program path is rewritten.
    ASSERT_TRUE (qm::platform::writeLoginItem (loginItemName, "\"/elsewhere/QM Harbor\" --background"));
    // The stored command differs in its path alone, and that is enough to have it replaced.
    EXPECT_TRUE (setOpenAtLogin (true));
    EXPECT_EQ (qm::platform::readLoginItem (loginItemName), loginCommand());

    EXPECT_TRUE (setOpenAtLogin (false));
    EXPECT_FALSE (isLoginItemInstalled());
}
