/*
 * Runs the qmpak program as a child process and checks its exit code, its output and the pack
 * files it leaves on disk. The helpers generate small pictures, start the program and read files
 * back. The tests then build packs from those pictures and feed them to verify and list, or hand
 * the program input it has to refuse. State passes between steps through files under the test
 * folders, so a build has to succeed before its pack can be listed, copied or damaged. One test
 * also opens a pack with UiPack, which ties the program's output to the reader code.
 */
#include "plugin/assets/Pack.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qm;

namespace
{
juce::File qmpak()
{
    // The path comes from a macro that the build must define as a string, otherwise this does not
    // compile.
    return juce::File (QM_TEST_QMPAK);
} // build/out/bin/qmpak

test::ProcessResult run (const juce::StringArray& arguments)
{
    return test::runProcess (qmpak(), arguments);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    // A missing file gives an empty block, not a failure, so two missing files would compare
    // equal. The tests assert the exit code of build before they compare packs.
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

void writePicture (const juce::File& file, juce::ImageFileFormat& format, const juce::Image& image)
{
    // FileOutputStream appends to a file that already exists, so the target must be new or the
    // picture would land behind old bytes. A failed assertion leaves just this function; the
    // caller carries on.
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (format.writeImageToStream (image, out));
}

/** A folder with an opaque JPEG and a PNG whose alpha runs across it. */
juce::File pictureFolder (const juce::String& name)
{
    const auto folder = test::freshFolder (name);

    juce::Image plate (juce::Image::RGB, 40, 30, true);
    plate.clear ({0, 0, 40, 30}, juce::Colour (30, 90, 160));
    juce::JPEGImageFormat jpeg;
    writePicture (folder.getChildFile ("plate.jpg"), jpeg, plate);

    juce::Image knob (juce::Image::ARGB, 32, 96, true);
    // Alpha is x * 8, so it runs from 0 at x = 0 through 160 at x = 20 to 248 at x = 31. A width
    // above 32 would wrap, as 32 * 8 = 256 becomes 0 in a uint8_t.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 32; ++x)
            knob.setPixelAt (x, y, juce::Colour ((uint8_t)250, 200, 40, (uint8_t)(x * 8)));
    juce::PNGImageFormat png;
    writePicture (folder.getChildFile ("knob.png"), png, knob);
    return folder;
}

/** Deciphers the table of a pack file, lets edit change the records, and enciphers it again. */
void editTable (const juce::File& file, const std::function<void (std::vector<PackEntry>&)>& edit)
{
    // The file must already be a whole pack, because the count read from it sizes the copies
    // below. The layout used here is a 16-byte header with the record count at byte 8, then 24
    // bytes per record, so two records fill bytes 16 to 63.
    auto block = bytesOf (file);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    uint32_t count = 0;
    std::memcpy (&count, bytes + 8, 4);
    // The cipher is an XOR with a key stream, so the same call with the same key, nonce and
    // counter both deciphers the table here and enciphers it again below.
    chacha20Xor (packKey(), packTableNonce(), 0, bytes + 16, count * 24u);
    std::vector<PackEntry> records (count);
    // Needs PackEntry to be trivially copyable and exactly 24 bytes long.
    std::memcpy (records.data(), bytes + 16, count * 24u);
    // The edit may change fields but must keep the number of records, since count still sets how
    // much is copied back.
    edit (records);
    std::memcpy (bytes + 16, records.data(), count * 24u);
    chacha20Xor (packKey(), packTableNonce(), 0, bytes + 16, count * 24u);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
}

juce::StringArray linesOf (const juce::String& text)
{
    // Blank lines are dropped, so the line counts in the tests cover lines with text.
    juce::StringArray lines;
    lines.addLines (text.trimEnd());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (Qmpak, BuildThenVerifyRoundTripsAFolder)
{
    ASSERT_TRUE (qmpak().existsAsFile()) << "build the qmpak target first";
    const auto folder = pictureFolder ("pictures");
    const auto pack = test::testHome().getChildFile ("out/ui.qmpak");

    const auto built = run ({"build", pack.getFullPathName(), folder.getFullPathName()});
    ASSERT_EQ (built.exitCode, 0) << built.err;

    const auto verified = run ({"verify", pack.getFullPathName()});
    EXPECT_EQ (verified.exitCode, 0) << verified.err;
    EXPECT_TRUE (verified.out.contains ("2 entries")) << verified.out;

    // Sorted by name; names are known only through the names folder.
    const auto listed = linesOf (run ({"list", pack.getFullPathName(), "--names", folder.getFullPathName()}).out);
    ASSERT_EQ (listed.size(), 2);
    EXPECT_TRUE (listed[0].startsWith ("0 knob.png ")) << listed[0];
    EXPECT_TRUE (listed[0].endsWith (" 32x96")) << listed[0];
    EXPECT_TRUE (listed[1].startsWith ("1 plate.jpg ")) << listed[1];
    EXPECT_TRUE (listed[1].endsWith (" 40x30")) << listed[1];
    const auto anonymous = linesOf (run ({"list", pack.getFullPathName()}).out);
    ASSERT_EQ (anonymous.size(), 2);
    EXPECT_TRUE (anonymous[0].startsWith ("0 - ")) << anonymous[0];

    // The reader the plug-ins use sees the JPEG unchanged and the PNG's alpha.
    UiPack reader;
    ASSERT_TRUE (reader.openPackFile (pack).wasOk());
    std::vector<uint8_t> data;
    ASSERT_TRUE (reader.readPackEntry (1, data));
    // Compares the stored bytes themselves, so a JPEG that was encoded again would fail even if it
    // looked the same.
    EXPECT_EQ (juce::MemoryBlock (data.data(), data.size()), bytesOf (folder.getChildFile ("plate.jpg")));
    ASSERT_TRUE (reader.readPackEntry (0, data));
    // The PNG is judged by its decoded pixels, which leaves its stored encoding free to differ
    // from the source file.
    const auto knob = decodePackImage (data.data(), data.size());
    ASSERT_TRUE (knob.isValid());
    EXPECT_EQ (knob.getPixelAt (0, 10).getAlpha(), 0);
    EXPECT_EQ (knob.getPixelAt (20, 10).getAlpha(), 160);
    // ARGB pixels hold colour multiplied by alpha, so red can come back slightly off after
    // rounding; column 31 has alpha 248, which keeps that error small.
    EXPECT_NEAR (knob.getPixelAt (31, 50).getRed(), 250, 6);

    // The same folder gives the same bytes.
    const auto again = test::testHome().getChildFile ("out/again.qmpak");
    ASSERT_EQ (run ({"build", again.getFullPathName(), folder.getFullPathName()}).exitCode, 0);
    // The two packs have different file names, so a time stamp, a random value or the output path
    // inside a pack would break this.
    EXPECT_EQ (bytesOf (again), bytesOf (pack));
}

TEST (Qmpak, EmptyOrAllowedMissingFoldersGiveEmptyPacks)
{
    const auto empty = test::freshFolder ("empty");
    // The pack goes beside the folder, not into it, so the folder being packed stays empty.
    const auto pack = empty.getSiblingFile ("empty.qmpak");
    ASSERT_EQ (run ({"build", pack.getFullPathName(), empty.getFullPathName()}).exitCode, 0);
    // With no entries the pack is the 16-byte header alone.
    EXPECT_EQ (pack.getSize(), 16);
    EXPECT_EQ (run ({"verify", pack.getFullPathName()}).exitCode, 0);
    EXPECT_TRUE (run ({"list", pack.getFullPathName()}).out.isEmpty());

    const auto missing = empty.getChildFile ("not-there");
    const auto fromMissing = empty.getSiblingFile ("missing.qmpak");
    ASSERT_EQ (run ({"build", fromMissing.getFullPathName(), missing.getFullPathName(), "--allow-missing"}).exitCode,
               0);
    // With --allow-missing, an absent folder must give the same bytes as an empty one; without the
    // flag build fails, as the bad input test checks.
    EXPECT_EQ (bytesOf (fromMissing), bytesOf (pack));
}

TEST (Qmpak, VerifyRejectsDamagedPacks)
{
    const auto folder = pictureFolder ("damaged");
    const auto good = folder.getSiblingFile ("good.qmpak");
    ASSERT_EQ (run ({"build", good.getFullPathName(), folder.getFullPathName()}).exitCode, 0);
    const auto original = bytesOf (good);

    const auto shortPack = folder.getSiblingFile ("short.qmpak");
    // Dropping one byte leaves the header and table whole. The error names entry 1, so the last
    // entry's data must reach the very end of the pack.
    shortPack.replaceWithData (original.getData(), original.getSize() - 1);

    const auto flippedId = folder.getSiblingFile ("flipped.qmpak");
    auto flipped = original;
    // Under an XOR cipher, one flipped bit in the file flips the same bit in the deciphered id and
    // nothing else, so the offsets and sizes stay valid and entry 0 alone is at fault.
    static_cast<uint8_t*> (flipped.getData())[16 + 3] ^= 0x40; // inside the first record's id
    flippedId.replaceWithData (flipped.getData(), flipped.getSize());

    const auto overlapping = folder.getSiblingFile ("overlap.qmpak");
    good.copyFileTo (overlapping);
    editTable (overlapping,
               [] (std::vector<PackEntry>& records)
               {
                   // Moves entry 1 inside entry 0 with the same end. If entry 0 has offset 100 and
                   // size 50, entry 1 gets offset 101 and size 49, and both end at 150. The range
                   // stays within the pack, so overlap is what verify has to report.
                   records[1].offset = records[0].offset + 1;
                   records[1].size = records[0].size - 1;
               });

    const struct
    {
        juce::File pack;
        const char* message;
    } cases[] = {
        {shortPack, "entry 1 lies outside the pack"},
        {flippedId, "entry 0 (id"},
        {overlapping, "entry 0 and entry 1 overlap"},
    };
    for (const auto& c : cases)
    {
        const auto result = run ({"verify", c.pack.getFullPathName()});
        EXPECT_EQ (result.exitCode, 1) << c.message;
        EXPECT_EQ (linesOf (result.err).size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
    }
}

TEST (Qmpak, BadInputGivesOneLineAndAFailingExitCode)
{
    const auto home = test::freshFolder ("bad");
    const auto notAPicture = home.getChildFile ("liar");
    notAPicture.createDirectory();
    // The name ends in .png but the content is text, so build cannot accept a picture by its
    // extension.
    notAPicture.getChildFile ("knob.png").replaceWithText ("not a picture at all");

    const auto damaged = home.getChildFile ("damaged");
    damaged.createDirectory();
    const uint8_t brokenHeader[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00,
                                    0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00,
                                    0x00, 0x04, 0x4f, 0x02, 0x00, 0xf9, 0x8f, 0x1e, 0xc1, 0xd8};
    damaged.getChildFile ("lamp.png").replaceWithData (brokenHeader, sizeof (brokenHeader));

    const auto folderPicture = home.getChildFile ("folder-picture");
    // createDirectory makes the missing parent too, so this gives a picture folder whose one item
    // is a folder with a picture's name.
    folderPicture.getChildFile ("plate.jpg").createDirectory();

    const auto textFile = home.getChildFile ("notes.qmpak");
    // At 26 characters this is longer than the 16-byte header, so it gets past the length check
    // and must fail on its content. The 8 characters of tiny.qmpak below stop at the length check.
    textFile.replaceWithText ("QMPK but not really a pack");
    const auto tiny = home.getChildFile ("tiny.qmpak");
    tiny.replaceWithText ("QMPK0001");
    const auto good = pictureFolder ("good-pictures");

    const auto p = [] (const juce::File& f) { return f.getFullPathName(); };
    // In the last case both the pack and the names folder are bad, and the expected message is the
    // one about the folder, so list must report a missing --names folder ahead of a bad pack.
    const struct
    {
        juce::StringArray arguments;
        const char* message;
    } cases[] = {
        {{"build", p (home.getChildFile ("a.qmpak")), p (home.getChildFile ("missing"))}, "does not exist"},
        {{"build", p (home.getChildFile ("b.qmpak")), p (notAPicture)}, "is not a PNG or JPEG picture"},
        {{"build", p (home.getChildFile ("c.qmpak")), p (folderPicture)}, "is a folder, not a picture"},
        {{"build", p (home.getChildFile ("f.qmpak")), p (damaged)}, "lamp.png is not a PNG or JPEG picture"},
        {{"build", p (home), p (good)}, "is a folder, not a pack file"},
        {{"build", p (home.getChildFile ("d.qmpak")), p (textFile)}, "is a file, not a picture folder"},
        {{"verify", p (textFile)}, "not a pack"},
        {{"verify", p (tiny)}, "shorter than a pack header"},
        {{"verify", p (home)}, "is a folder, not a pack file"},
        {{"verify", p (home.getChildFile ("missing.qmpak"))}, "does not exist"},
        {{"list", p (textFile)}, "not a pack"},
        {{"list", p (textFile), "--names", p (home.getChildFile ("nothing"))}, "does not exist"},
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.arguments);
        const auto what = c.arguments.joinIntoString (" ");
        EXPECT_EQ (result.exitCode, 1) << what;
        const auto lines = linesOf (result.err);
        // Fatal because the checks below read lines[0]; a failure here ends the test and skips the
        // remaining cases.
        ASSERT_EQ (lines.size(), 1) << what << "\n" << result.err;
        EXPECT_TRUE (lines[0].startsWith ("qmpak: ")) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.message)) << what << "\n" << lines[0];
    }

    // Exit code 2 marks a wrong command line: no command, an unknown command, or build without a
    // folder. Well-formed commands that fail on their files give 1, as in the table above.
    EXPECT_EQ (run ({}).exitCode, 2);
    EXPECT_EQ (run ({"shrink", p (textFile)}).exitCode, 2);
    EXPECT_EQ (run ({"build", p (home.getChildFile ("e.qmpak"))}).exitCode, 2);
}
