/*
 * Checks name lookup over the resources built into this test program, from raw bytes up to decoded
 * pictures and fonts. BinaryData::getNamedResource is tested first, since it supplies the bytes
 * the other tests compare with files on disk. The picture tests then go through getPackImage,
 * which tries the pack, keeps decoded pictures in juce::ImageCache under their entry id, and falls
 * back to an embedded picture. Font tests check that weights outside the supported range still
 * give a typeface.
 */
#include "PackTestSupport.h"
#include "plugin/assets/Pack.h"
#include "plugin/assets/Resources.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qm;
using namespace qm::test;

// This test program embeds a pack made by qm_add_module_resources from fixtures/pack-pictures
// ("knob-strip.png" with alpha, "plate.jpg" opaque) and the picture "only-embedded.png".

TEST (ModuleResources, EmbedTheFontsThePackAndTheExtraFiles)
{
    const struct
    {
        const char* name;
        juce::File file;
    } files[] = {
        {"BarlowCondensedMedium_ttf", juce::File (QM_TEST_FONTS_DIR).getChildFile ("BarlowCondensedMedium.ttf")},
        {"BarlowCondensedSemiBold_ttf", juce::File (QM_TEST_FONTS_DIR).getChildFile ("BarlowCondensedSemiBold.ttf")},
        {"only_embedded_png",
         juce::File (QM_TEST_PICTURES_DIR).getSiblingFile ("embedded").getChildFile ("only-embedded.png")},
        {"ui_qmpak", juce::File (QM_TEST_BUNDLE_PACK)}, // the bundle copy of the embedded pack
    };
    for (const auto& f : files)
    {
        // Starting at -1 means a lookup that leaves the size alone cannot pass for an empty
        // resource.
        int size = -1;
        const char* data = BinaryData::getNamedResource (f.name, size);
        // A null result must end the test here, because the next line builds a range from the
        // pointer.
        ASSERT_NE (data, nullptr) << f.name;
        EXPECT_EQ (Bytes (data, data + size), readFile (f.file)) << f.name;
    }
}

TEST (ModuleResources, UnknownEmptyAndNullNamesGiveNothing)
{
    // "ui.qmpak" is a file name, not a resource name, and "BarlowCondensedMedium" lacks its "_ttf"
    // ending, so near misses are covered too.
    for (const char* name : {"", "ui.qmpak", "BarlowCondensedMedium", "missing_png"})
    {
        // The 99 shows that a failed lookup writes 0 to the size instead of leaving the caller's
        // old value.
        int size = 99;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }
    int size = 99;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ModuleResources, NamesAreMatchedByTheirHashAlone)
{
    // "ui_qmpbL" has the same 31-multiplier hash as "ui_qmpak" ('a' + 1, 'k' - 31).
    int expectedSize = 0, size = 0;
    const char* pack = BinaryData::getNamedResource ("ui_qmpak", expectedSize);
    // Comparing pointers shows that both names lead to the same stored bytes, not merely to equal
    // ones.
    EXPECT_EQ (BinaryData::getNamedResource ("ui_qmpbL", size), pack);
    EXPECT_EQ (size, expectedSize);
}

TEST (ModuleResources, TheBuiltPackHoldsEveryFixturePicture)
{
    UiPack* pack = getUiPack();
    ASSERT_NE (pack, nullptr);
    ASSERT_EQ (pack->entries.size(), 2u);
    // Sorted by name.
    EXPECT_EQ (pack->entries[0].id, packEntryId ("knob-strip.png", 14));
    // The second argument is the name's length without its terminator: 9 for "plate.jpg", 14 for
    // "knob-strip.png".
    EXPECT_EQ (pack->entries[1].id, packEntryId ("plate.jpg", 9));

    // The JPEG travels as it is.
    Bytes data;
    ASSERT_TRUE (pack->readPackEntry (1, data));
    EXPECT_EQ (data, readFile (juce::File (QM_TEST_PICTURES_DIR).getChildFile ("plate.jpg")));
}

TEST (PictureLookup, FindsPackPicturesWithTheirAlpha)
{
    const auto strip = getPackImage ("knob-strip.png");
    ASSERT_TRUE (strip.isValid());
    EXPECT_EQ (strip.getWidth(), 24);
    EXPECT_EQ (strip.getHeight(), 16);
    // Left half opaque orange; right half white with alpha (x - 12) * 20 + 10.
    EXPECT_EQ (strip.getPixelAt (3, 5).getAlpha(), 255);
    // The colour gets a tolerance of 8, while the alpha values must be exact.
    EXPECT_NEAR (strip.getPixelAt (3, 5).getRed(), 230, 8);
    // Column 15 gives (15 - 12) * 20 + 10 = 70, and column 23 gives 11 * 20 + 10 = 230.
    EXPECT_EQ (strip.getPixelAt (15, 5).getAlpha(), 70);
    EXPECT_EQ (strip.getPixelAt (23, 9).getAlpha(), 230);

    const auto plate = getPackImage ("plate.jpg");
    ASSERT_TRUE (plate.isValid());
    EXPECT_EQ (plate.getBounds(), juce::Rectangle<int> (0, 0, 20, 12));
}

TEST (PictureLookup, SecondLookupIsServedFromTheCache)
{
    const auto first = getPackImage ("knob-strip.png");
    ASSERT_TRUE (first.isValid());
    const auto id = packEntryId ("knob-strip.png", 14);
    // Image equality compares the shared pixel object, not the pixels, so this proves that the
    // cache holds the very picture returned above. The entry id, cast to a signed 64-bit number,
    // is the cache key.
    EXPECT_EQ (juce::ImageCache::getFromHashCode ((juce::int64)id), first);

    // Were the entry read and decoded again, the pixels would be a new object.
    EXPECT_EQ (getPackImage ("knob-strip.png"), first);
}

TEST (PictureLookup, FallsBackToEmbeddedPicturesThenToNothing)
{
    const auto embedded = getPackImage ("only-embedded.png");
    ASSERT_TRUE (embedded.isValid());
    EXPECT_EQ (embedded.getWidth(), 6);

    // This name is neither in the pack nor among the embedded pictures, so both steps of the
    // lookup fail. Empty and null names must end the same way.
    EXPECT_FALSE (getPackImage ("qm33_plate.jpg").isValid());
    EXPECT_FALSE (getPackImage ("").isValid());
    EXPECT_FALSE (getPackImage (nullptr).isValid());
}

TEST (ResourceNames, TurnDotsAndHyphensIntoUnderscores)
{
    const struct
    {
        const char* file;
        const char* resource;
    } cases[] = {
        {"qm33_plate.jpg", "qm33_plate_jpg"},
        {"logo-word.v2.png", "logo_word_v2_png"},
        {"BarlowCondensed-Medium.ttf", "BarlowCondensed_Medium_ttf"},
        {"no_change", "no_change"},
        {"a..b--c", "a__b__c"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (toResourceName (c.file), c.resource) << c.file;
}

TEST (UiFonts, WeightsAreClampedToMediumAndSemiBold)
{
    const struct
    {
        int weight;
        const char* style;
    } cases[] = {{0, "Medium"}, {1, "SemiBold"}, {5, "SemiBold"}, {-1, "Medium"}};
    for (const auto& c : cases)
    {
        const auto font = getUiFont (17.0f, c.weight);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        // Weight 5 clamps to 1 and gives SemiBold, and -1 clamps to 0 and gives Medium.
        EXPECT_EQ (test::faceName (font), juce::String ("Barlow Condensed ") + c.style) << c.weight;
        EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
    }
    // One typeface per weight, made once.
    EXPECT_EQ (getUiFont (10.0f, 7).getTypefacePtr(), getUiFont (20.0f, 1).getTypefacePtr());
}
