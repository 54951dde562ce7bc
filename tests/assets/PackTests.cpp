/*
 * Tests the pack format from the cipher and entry ids up to opening, reading and decoding. Packs
 * are built in memory by the support helpers, then opened through a reader callback, a memory
 * block or a file, and malformed ones must be refused with an error. Decoding is tested on its own
 * with plain pictures and "QMJ1" entries, where a bad entry must give an invalid image. On Linux,
 * further tests decode in a child process to measure how much memory a refusal takes.
 */
#include "PackTestSupport.h"
#include "plugin/assets/Pack.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace qm;
using namespace qm::test;

namespace
{
// The reader keeps a reference to the bytes, so they must outlive every pack opened with it.
UiPack::Reader memoryReader (const Bytes& bytes)
{
    return [&bytes] (uint64_t offset, void* destination, size_t size)
    {
        // The offset is checked first so that the subtraction cannot go below zero. Adding offset
        // and size instead could wrap around and let a huge size through.
        if (offset > bytes.size() || size > bytes.size() - offset)
            return false;
        std::memcpy (destination, bytes.data() + offset, size);
        return true;
    };
}

// Overwrites the JPEG size in a "QMJ1" entry, which sits at bytes 12 to 15 after the magic, width
// and height, lowest byte first. The data behind it stays as it was.
Bytes withJpegSize (Bytes entry, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        entry[(size_t)(12 + i)] = (uint8_t)(size >> (8 * i));
    return entry;
}

// One byte per pixel, so a 16 x 8 picture takes 128 bytes before compression.
Bytes alphaBytes (int width, int height, uint8_t value)
{
    return Bytes ((size_t)width * (size_t)height, value);
}
} // namespace

TEST (PackCipher, MatchesTheChaCha20EncryptionTestVector)
{
    PackKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (uint8_t)i;
    const PackNonce nonce{0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0};
    const std::string plain = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                              "future, sunscreen would be it.";
    const uint8_t expected[] = {
        0x6e, 0x2e, 0x35, 0x9a, 0x25, 0x68, 0xf9, 0x80, 0x41, 0xba, 0x07, 0x28, 0xdd, 0x0d, 0x69, 0x81, 0xe9,
        0x7e, 0x7a, 0xec, 0x1d, 0x43, 0x60, 0xc2, 0x0a, 0x27, 0xaf, 0xcc, 0xfd, 0x9f, 0xae, 0x0b, 0xf9, 0x1b,
        0x65, 0xc5, 0x52, 0x47, 0x33, 0xab, 0x8f, 0x59, 0x3d, 0xab, 0xcd, 0x62, 0xb3, 0x57, 0x16, 0x39, 0xd6,
        0x24, 0xe6, 0x51, 0x52, 0xab, 0x8f, 0x53, 0x0c, 0x35, 0x9f, 0x08, 0x61, 0xd8, 0x07, 0xca, 0x0d, 0xbf,
        0x50, 0x0d, 0x6a, 0x61, 0x56, 0xa3, 0x8e, 0x08, 0x8a, 0x22, 0xb6, 0x5e, 0x52, 0xbc, 0x51, 0x4d, 0x16,
        0xcc, 0xf8, 0x06, 0x81, 0x8c, 0xe9, 0x1a, 0xb7, 0x79, 0x37, 0x36, 0x5a, 0xf9, 0x0b, 0xbf, 0x74, 0xa3,
        0x5b, 0xe6, 0xb4, 0x0b, 0x8e, 0xed, 0xf2, 0x78, 0x5e, 0x42, 0x87, 0x4d};
    ASSERT_EQ (plain.size(), sizeof (expected));

    Bytes data (plain.begin(), plain.end());
    // The vector starts at block counter 1, so a cipher that ignored the counter would fail here.
    chacha20Xor (key, nonce, 1, data.data(), data.size());
    EXPECT_EQ (data, Bytes (std::begin (expected), std::end (expected)));

    // XOR with the same key stream undoes itself, so one function both enciphers and deciphers.
    chacha20Xor (key, nonce, 1, data.data(), data.size());
    EXPECT_EQ (std::string (data.begin(), data.end()), plain);
}

TEST (PackEntryIds, MatchAnIndependentComputation)
{
    // Computed once outside this code base from the salted FNV-1a and splitmix64 definition.
    const struct
    {
        const char* name;
        uint64_t id;
    } cases[] = {
        {"", 0x4c74aebda07392acull},
        {"a", 0x590bca3e442860a3ull},
        {"qm33_plate.jpg", 0xb3d310413382c8ceull},
        {"qm11_knob_input.png", 0x346550df51412becull},
    };
    for (const auto& c : cases)
        EXPECT_EQ (packEntryId (c.name, std::strlen (c.name)), c.id) << c.name;

    // The nonce is the 8 bytes of the id followed by the 4 bytes of the index, both lowest byte
    // first. Distinct byte values make a swapped order show up.
    const PackNonce nonce = packEntryNonce (0x0102030405060708ull, 0x0a0b0c0du);
    EXPECT_EQ (nonce, (PackNonce{8, 7, 6, 5, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a}));
}

TEST (PackOpening, RejectsHostileHeadersAndTables)
{
    const Bytes valid = makePack ({{"one.png", Bytes (10, 1)}, {"two.png", Bytes (5, 2)}});
    Bytes wrongMagic = valid;
    // Changes only the last of the eight magic bytes, so the check must cover all of them.
    wrongMagic[7] = '2';
    // The size of a pack with the largest accepted table, 98320 bytes. The 4096 records point
    // exactly there with size 0, which is allowed, and their shared id 7 shows that duplicates do
    // not stop a pack from opening.
    const size_t table4096 = 16 + 24 * 4096;

    const struct
    {
        const char* what;
        Bytes pack;
        bool opens;
        size_t entries;
    } cases[] = {
        {"well-formed", valid, true, 2},
        {"15 bytes", Bytes (valid.begin(), valid.begin() + 15), false, 0},
        {"empty", {}, false, 0},
        {"wrong magic", wrongMagic, false, 0},
        {"0 entries", makeRawPack (0, {}, 16), true, 0},
        {"4096 entries", makeRawPack (4096, std::vector<RawRecord> (4096, {7, table4096, 0}), table4096), true, 4096},
        {"4097 entries", makeRawPack (4097, std::vector<RawRecord> (4097, {7, 0, 0}), 16 + 24 * 4097), false, 0},
        {"table past the end", makeRawPack (2, {{1, 16, 0}, {2, 16, 0}}, 16 + 24 * 2 - 1), false, 0},
        {"entry one byte past the end", makeRawPack (1, {{1, 40, 1}}, 40), false, 0},
        {"entry offset past the end", makeRawPack (1, {{1, 41, 0}}, 40), false, 0},
        {"entry size wraps around", makeRawPack (1, {{1, 39, ~0ull}}, 40), false, 0},
        {"entry at the end, size 0", makeRawPack (1, {{1, 40, 0}}, 40), true, 1},
    };

    // The limits are tested from both sides. A table for two records needs 64 bytes and gets 63;
    // one record ends at 40, so offset 40 with size 0 opens while size 1 does not. Offset 39 with
    // size 2^64 - 1 would wrap to 38 and look valid if the two were added.
    for (const auto& c : cases)
    {
        UiPack pack;
        const auto result = pack.openPack (memoryReader (c.pack), c.pack.size());
        EXPECT_EQ (result.wasOk(), c.opens) << c.what;
        EXPECT_EQ (pack.opened, c.opens) << c.what;
        // After a refusal no entries may remain, so a caller cannot read through a half-opened
        // pack.
        EXPECT_EQ (pack.entries.size(), c.entries) << c.what;
        EXPECT_EQ (result.getErrorMessage().isEmpty(), c.opens) << c.what << ": " << result.getErrorMessage();
    }
}

TEST (PackOpening, FailsWhenTheReaderFails)
{
    const Bytes valid = makePack ({{"one.png", Bytes (10, 1)}});
    UiPack pack;
    EXPECT_TRUE (pack.openPack ([] (uint64_t, void*, size_t) { return false; }, valid.size()).failed());
    // An empty callback must give a failed result, not be called.
    EXPECT_TRUE (pack.openPack ({}, valid.size()).failed());

    // Reopening replaces the previous reader and entries.
    ASSERT_TRUE (pack.openPack (memoryReader (valid), valid.size()).wasOk());
    // 15 bytes cannot hold the 16-byte header. The failure must also drop the entry of the earlier
    // successful opening.
    EXPECT_TRUE (pack.openPack (memoryReader (valid), 15).failed());
    EXPECT_TRUE (pack.entries.empty());
}

TEST (PackEntries, ReadBackDecipheredOrFailOutsideTheTable)
{
    // 1000 bytes span many of the cipher's 64-byte blocks and 70 bytes just cross into a second
    // one, so the step from block to block is tested as well.
    const Bytes first (1000, 0xab);
    Bytes second (70);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = (uint8_t)i;
    const Bytes bytes = makePack ({{"first.png", first}, {"second.png", second}});

    UiPack pack;
    ASSERT_TRUE (pack.openPackMemory (bytes.data(), bytes.size()).wasOk());
    ASSERT_EQ (pack.entries.size(), 2u);
    EXPECT_EQ (pack.entries[1].id, packEntryId ("second.png", 10));

    // The old contents show that a read replaces the buffer instead of appending to it.
    Bytes data{1, 2, 3};
    ASSERT_TRUE (pack.readPackEntry (0, data));
    EXPECT_EQ (data, first);
    ASSERT_TRUE (pack.readPackEntry (1, data));
    EXPECT_EQ (data, second);
    // Two entries have the indices 0 and 1, so 2 is the first one outside the table.
    EXPECT_FALSE (pack.readPackEntry (2, data));

    // An entry of size 0 at the very end reads as 0 bytes and decodes to nothing.
    const Bytes atEnd = makeRawPack (1, {{9, 40, 0}}, 40);
    UiPack empty;
    ASSERT_TRUE (empty.openPackMemory (atEnd.data(), atEnd.size()).wasOk());
    ASSERT_TRUE (empty.readPackEntry (0, data));
    EXPECT_TRUE (data.empty());
    EXPECT_FALSE (decodePackImage (data.data(), data.size()).isValid());
}

TEST (PackImages, DecodeWellFormedEntriesAndRejectHostileOnes)
{
    const auto jpeg16x8 = jpegOf (solid (16, 8, juce::Colours::white));
    const auto alpha16x8 = zlibOf (alphaBytes (16, 8, 200));
    // A width of 16384 is the largest accepted. Both pictures are real JPEGs of their stated
    // widths, so the wider one is refused for its width and not for a mismatch.
    const auto wide = jpegOf (solid (16384, 1, juce::Colours::grey));
    const auto tooWide = jpegOf (solid (16385, 1, juce::Colours::grey));
    // A PNG whose header chunk is damaged (bad bit depth and checksum): once enough to crash
    // a decoder whose error handler returned into the codec.
    const Bytes damagedPng{0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                           0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04,
                           0x4f, 0x02, 0x00, 0xf9, 0x8f, 0x1e, 0xc1, 0xd8, 0xe8, 0xb4, 0x5f, 0x00,
                           0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const auto png = pngOf (solid (30, 20, juce::Colours::red));
    const auto bigJpeg = jpegOf (solid (64, 64, juce::Colours::green));
    // A complete zlib stream holding 16 * 7 = 112 bytes where 128 are needed. The next one
    // promises enough bytes but is itself cut in half.
    Bytes shortAlpha = zlibOf (alphaBytes (16, 7, 200));
    Bytes cutAlpha (alpha16x8.begin(), alpha16x8.begin() + (long)alpha16x8.size() / 2);

    const struct
    {
        const char* what;
        Bytes entry;
        int width; // 0: invalid
        int height;
    } cases[] = {
        {"QMJ1 16 x 8", makeQmj1 (16, 8, jpeg16x8, alpha16x8), 16, 8},
        {"QMJ1 width 16384", makeQmj1 (16384, 1, wide, zlibOf (alphaBytes (16384, 1, 255))), 16384, 1},
        {"QMJ1 width 16385", makeQmj1 (16385, 1, tooWide, zlibOf (alphaBytes (16385, 1, 255))), 0, 0},
        {"JPEG of another size", makeQmj1 (16, 9, jpeg16x8, zlibOf (alphaBytes (16, 9, 200))), 0, 0},
        {"alpha stream ends early", makeQmj1 (16, 8, jpeg16x8, shortAlpha), 0, 0},
        {"alpha stream cut", makeQmj1 (16, 8, jpeg16x8, cutAlpha), 0, 0},
        {"no alpha stream", makeQmj1 (16, 8, jpeg16x8, {}), 0, 0},
        {"zero width", makeQmj1 (0, 8, jpeg16x8, alpha16x8), 0, 0},
        {"negative height", makeQmj1 (16, -8, jpeg16x8, alpha16x8), 0, 0},
        {"height 65537", makeQmj1 (16, 65537, jpeg16x8, alpha16x8), 0, 0},
        {"JPEG size past the end", withJpegSize (makeQmj1 (16, 8, jpeg16x8, {}), (uint32_t)jpeg16x8.size() + 1), 0, 0},
        {"JPEG size huge", withJpegSize (makeQmj1 (16, 8, jpeg16x8, alpha16x8), 0xffffffffu), 0, 0},
        {"colour is not a picture", makeQmj1 (16, 8, Bytes (100, 7), alpha16x8), 0, 0},
        {"plain PNG", pngOf (solid (5, 3, juce::Colours::red)), 5, 3},
        {"plain JPEG", jpeg16x8, 16, 8},
        {"damaged PNG header", damagedPng, 0, 0},
        {"PNG cut short", Bytes (png.begin(), png.begin() + (long)png.size() / 2), 0, 0},
        {"JPEG cut inside its header", Bytes (bigJpeg.begin(), bigJpeg.begin() + 40), 0, 0},
        {"QMJ1 colour is a damaged PNG", makeQmj1 (16, 8, damagedPng, alpha16x8), 0, 0},
        {"QMJ1 header only", makeQmj1 (16, 8, {}, {}), 0, 0},
        {"15 bytes", Bytes (15, 'Q'), 0, 0},
        {"garbage", Bytes (4000, 0x5a), 0, 0},
        {"empty", {}, 0, 0},
    };

    // Where possible a case breaks one thing only: for "JPEG of another size" the alpha has the
    // 144 bytes of 16 x 9, so only the JPEG disagrees. With no alpha behind it, a JPEG size one
    // too large passes the entry's end by one byte. The size 0xffffffff would wrap to 15 if the
    // 16-byte header were added in 32 bits.
    for (const auto& c : cases)
    {
        const auto image = decodePackImage (c.entry.data(), c.entry.size());
        EXPECT_EQ (image.isValid(), c.width > 0) << c.what;
        // An invalid image has already been reported above, so its size is not compared again.
        if (c.width > 0 && image.isValid())
        {
            EXPECT_EQ (image.getWidth(), c.width) << c.what;
            EXPECT_EQ (image.getHeight(), c.height) << c.what;
        }
    }
}

TEST (PackImages, QMJ1ColourIsClampedToItsAlpha)
{
    // A white JPEG under a left half of alpha 100 and a right half of 255: the colour may not
    // exceed the alpha of a premultiplied pixel.
    Bytes alpha;
    // Alpha is stored row by row from the top, so x must be the inner loop.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            alpha.push_back (x < 8 ? 100 : 255);
    const auto entry = makeQmj1 (16, 8, jpegOf (solid (16, 8, juce::Colours::white)), zlibOf (alpha));

    const auto image = decodePackImage (entry.data(), entry.size());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

    // The raw pixels are read because getPixelAt divides the colour by the alpha, which would turn
    // the stored 100 back into 255 and hide what is being tested.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto* clamped = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (3, 4));
    // Column 3 lies in the left half: white would store 255, but the alpha of 100 limits each
    // colour to 100.
    EXPECT_EQ (clamped->getAlpha(), 100);
    EXPECT_EQ (clamped->getRed(), 100);
    EXPECT_EQ (clamped->getGreen(), 100);
    EXPECT_EQ (clamped->getBlue(), 100);

    const auto* opaque = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (12, 4));
    EXPECT_EQ (opaque->getAlpha(), 255);
    // JPEG is lossy, so white may come back slightly darker; the alpha has no such leeway.
    EXPECT_GE (opaque->getRed(), 250);
}

TEST (PackFiles, TwoThreadsReadingOneFilePackGetTheirOwnBytes)
{
    std::vector<NamedData> entries;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (42);
    for (int i = 0; i < 6; ++i)
    {
        // The sizes run from 20000 to 35005 and all differ, so bytes from the wrong entry show up
        // in the length too.
        Bytes data ((size_t)(20000 + 3001 * i));
        for (auto& b : data)
            b = (uint8_t)random.nextInt (256);
        entries.push_back ({"entry" + std::to_string (i) + ".png", data});
    }
    const Bytes bytes = makePack (entries);
    const auto file = freshFolder ("threads").getChildFile ("ui.qmpak");
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    UiPack pack;
    ASSERT_TRUE (pack.openPackFile (file).wasOk());
    ASSERT_EQ (pack.entries.size(), entries.size());

    // Both threads add to this count, so it must be atomic.
    std::atomic<int> mismatches{0};
    const auto readMany = [&] (bool backwards)
    {
        for (int round = 0; round < 60; ++round)
        {
            for (size_t k = 0; k < entries.size(); ++k)
            {
                // One thread walks forwards and the other backwards, so they mostly want different
                // places in the same file. If one could move the read position between the other's
                // seek and read, the bytes would not match.
                const size_t i = backwards ? entries.size() - 1 - k : k;
                Bytes data;
                if (!pack.readPackEntry (i, data) || data != entries[i].data)
                    ++mismatches;
            }
        }
    };
    std::thread first (readMany, false);
    std::thread second (readMany, true);
    // Both threads use the pack and the entries by reference, so they must end before the count is
    // read and those go out of scope.
    first.join();
    second.join();
    EXPECT_EQ (mismatches.load(), 0);
}

TEST (PackFiles, FileShorterThanItsTableIsNotOpened)
{
    const Bytes bytes = makePack ({{"one.png", Bytes (100, 1)}});
    const auto folder = freshFolder ("short");
    const auto file = folder.getChildFile ("ui.qmpak");
    // The table puts the entry at 40 to 140, but the file ends at 139. The opening must notice
    // this from the file's size, before any entry is read.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size() - 1));

    UiPack pack;
    const auto result = pack.openPackFile (file);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("outside")) << result.getErrorMessage();
    EXPECT_TRUE (UiPack().openPackFile (folder.getChildFile ("missing.qmpak")).failed());
}

TEST (PackLocation, IsResourcesBesideTheModulesFolder)
{
    const juce::File module ("/opt/x/QM-11.vst3/Contents/x86_64-linux/QM-11.so");
    // The path goes up from the module to its architecture folder, then to Contents, and down into
    // Resources. Nothing is created on disk, so the result rests on the path alone.
    EXPECT_EQ (packFileBesideModule (module), juce::File ("/opt/x/QM-11.vst3/Contents/Resources/ui.qmpak"));
    EXPECT_EQ (packFileBesideModule ({}), juce::File());
}

#if JUCE_LINUX
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace
{
// A picture whose header promises far more pixels than its few bytes can hold.
Bytes withJpegSize (Bytes jpeg, uint16_t width, uint16_t height)
{
    // Starts behind the two-byte start marker and looks for a baseline (0xc0) or progressive
    // (0xc2) frame header. The loop bound keeps all the bytes written below inside the data.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2))
        {
            // The height comes before the width, each highest byte first, after the marker, a
            // two-byte length and the precision. A height of 65000 is written as 0xfd 0xe8.
            jpeg[i + 5] = (uint8_t)(height >> 8), jpeg[i + 6] = (uint8_t)height;
            jpeg[i + 7] = (uint8_t)(width >> 8), jpeg[i + 8] = (uint8_t)width;
            return jpeg;
        }
    // Without a frame header the size would stay true and the memory test would prove nothing, so
    // this counts as a failure.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

Bytes withPngSize (Bytes png, uint32_t width, uint32_t height)
{
    // The header chunk's data starts at 16; its checksum covers type and data (12 to 29).
    for (int i = 0; i < 4; ++i)
    {
        png[(size_t)(16 + i)] = (uint8_t)(width >> (24 - 8 * i));
        png[(size_t)(20 + i)] = (uint8_t)(height >> (24 - 8 * i));
    }
    // The 17 bytes are the 4 of the chunk type and 13 of its data. With a stale checksum the
    // decoder could refuse the picture for that reason and never reach its size.
    const auto crc = (uint32_t)crc32 (0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[(size_t)(29 + i)] = (uint8_t)(crc >> (24 - 8 * i));
    return png;
}

// Decodes the bytes in a child process: whether it gave a picture, and the most memory the
// child held meanwhile, in MiB (-1 when the child did not finish).
struct ChildDecode
{
    bool valid = false;
    long peakMiB = -1;
};

// A process of its own gives each decode its own peak, which in one process could only grow from
// case to case. The picture's validity comes back as the exit code, 1 for valid.
ChildDecode decodeInAChild (const Bytes& bytes)
{
    const pid_t child = fork();
    // _exit ends the child at once, without running the exit handlers copied from the test
    // program.
    if (child == 0)
        _exit (decodePackImage (bytes.data(), bytes.size()).isValid() ? 1 : 0);
    int status = 0;
    rusage usage{};
    // A failed fork, a failed wait and a child killed by a signal, such as after a crash, all give
    // the default result with a peak of -1.
    if (child < 0 || wait4 (child, &status, 0, &usage) != child || !WIFEXITED (status))
        return {};
    // Linux reports the peak in KiB, so dividing by 1024 gives MiB.
    return {WEXITSTATUS (status) == 1, usage.ru_maxrss / 1024};
}
} // namespace

TEST (PackImages, APictureLargerThanItsBytesIsRefusedWithoutTakingItsMemory)
{
    const auto jpeg = jpegOf (solid (16, 8, juce::Colours::white));
    const auto png = pngOf (solid (16, 8, juce::Colours::white));
    const auto alpha = zlibOf (alphaBytes (16, 8, 255));
    const struct
    {
        const char* what;
        Bytes entry;
    } cases[] = {
        {"JPEG of 16384 x 65000", withJpegSize (jpeg, 16384, 65000)},
        {"PNG of 16384 x 32768", withPngSize (png, 16384, 32768)},
        {"QMJ1 over such a JPEG", makeQmj1 (16384, 65000, withJpegSize (jpeg, 16384, 65000), alpha)},
    };
    // The whole picture would be gigabytes; a refusal after the first rows takes a few MiB.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow of a large allocation counts in the peak";
#endif
    // The small real picture sets the baseline, as a child's peak also counts memory that the test
    // program itself brings along.
    const auto real = decodeInAChild (jpeg);
    ASSERT_TRUE (real.valid);
    for (const auto& c : cases)
    {
        const auto decoded = decodeInAChild (c.entry);
        // This check is needed because -1 would pass the upper limit below.
        EXPECT_GE (decoded.peakMiB, 0) << c.what << ": the child did not finish";
        EXPECT_FALSE (decoded.valid) << c.what;
        // At 3 bytes per pixel, 16384 x 65000 would take about 3047 MiB, far above the 64 MiB
        // allowed over the baseline.
        EXPECT_LT (decoded.peakMiB, real.peakMiB + 64) << c.what << " (" << real.peakMiB << " MiB for the real picture)";
    }
}
#endif
