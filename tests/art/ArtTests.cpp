/*
 * Checks the finished pictures against the geometry and code that use them, by measuring pixels
 * instead of comparing with stored results. One group packs a product's folder with the qmpak tool
 * and reads it back through the pack reader, so tool, format and picture list are tested together.
 * Others load the source images directly and measure where pointers, levers, scale marks and the
 * emblem lie. The last test runs artgen and compares its output with the committed pictures. The
 * qmpak and artgen programs have to be built before these tests run.
 */
#include "platform/Folders.h"
#include "plugin/assets/Pack.h"
#include "plugin/assets/Resources.h"
#include "products/qm11/QM11PanelGeometry.h"
#include "products/qm33/QM33PanelGeometry.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr float pi = 3.14159265358979f;

juce::File imagesFolder()
{
    // Both folders come from macros that the build defines, so the tests do not depend on the
    // working directory.
    return juce::File (QM_ART_SOURCE_DIR).getChildFile ("resources/images");
}
juce::File program (const char* name)
{
    return juce::File (QM_ART_OUT_DIR).getChildFile ("bin").getChildFile (qm::platform::programFileName (name));
}

float luminance (juce::Colour c)
{
    // Weighted brightness from 0 to 255. Alpha plays no part, so callers that care about
    // transparent pixels test alpha separately.
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}

/** A product's picture folder packed by qmpak and opened with the plug-ins' pack reader. */
struct PackedProduct
{
    // Runs build, verify and open in turn and records each outcome, because the fatal gtest
    // assertions cannot be used in a constructor. Callers have to check build.exitCode and opened
    // before asking for pictures.
    explicit PackedProduct (const juce::String& product)
    {
        packFile = qm::test::freshFolder ("pack-" + product).getChildFile ("ui.qmpak");
        build = qm::test::runProcess (program ("qmpak"), {"build", packFile.getFullPathName(),
                                                          imagesFolder().getChildFile (product).getFullPathName()});
        verify = qm::test::runProcess (program ("qmpak"), {"verify", packFile.getFullPathName()});
        const auto result = pack.openPackFile (packFile);
        opened = result.wasOk();
        problem = result.getErrorMessage();
    }

    // Looks an entry up by the id computed from its name, as the pack is searched by id and not by
    // text. Gives a null image when the name is absent or the entry cannot be read, which the
    // callers catch with isValid.
    juce::Image image (const juce::String& name)
    {
        // The length leaves out the terminating zero, so the id covers the bytes of the name
        // alone.
        const auto id = qm::packEntryId (name.toRawUTF8(), std::strlen (name.toRawUTF8()));
        for (size_t i = 0; i < pack.entries.size(); ++i)
            if (pack.entries[i].id == id)
            {
                std::vector<uint8_t> data;
                if (!pack.readPackEntry (i, data))
                    return {};
                return qm::decodePackImage (data.data(), data.size());
            }
        return {};
    }

    juce::File packFile;
    qm::test::ProcessResult build, verify;
    qm::UiPack pack;
    bool opened = false;
    juce::String problem;
};

/** One picture a panel asks for: its plate size in units, its frames, and whether it is a
    control drawn over the plate (transparent around the part) or the opaque plate itself. */
struct ExpectedPicture
{
    juce::String name;
    // The size of one frame in plate units, not of the whole strip.
    float units, unitsHigh;
    int frames;
    bool control;
};

ExpectedPicture controlPicture (const char* image, const qm::plate::Rect& bounds, int frames)
{
    // Marks the picture as a control, so checkPicture expects transparent corners instead of an
    // opaque plate.
    return {image, bounds.width, bounds.height, frames, true};
}

/** Every picture of a panel, from the geometry the panel lays itself out with. */
template <typename Geometry>
std::vector<ExpectedPicture> picturesOf (std::initializer_list<const qm::plate::Strip*> strips)
{
    // The plate comes first, as one frame that is not a control. Knobs come from the geometry's
    // own list, but the strips have to be named by the caller, so a new toggle or lamp must be
    // added there too.
    std::vector<ExpectedPicture> pictures{{Geometry::plateImage, qm::plate::width, Geometry::plateHeight, 1, false}};
    for (const auto* knob : Geometry::knobs)
        pictures.push_back (controlPicture (knob->image, knob->bounds, knob->frames));
    for (const auto* strip : strips)
        pictures.push_back (controlPicture (strip->image, strip->bounds, strip->frames));
    return pictures;
}

std::vector<ExpectedPicture> qm11Pictures()
{
    using G = qm::QM11PanelGeometry;
    auto pictures = picturesOf<G> ({&G::colourToggle, &G::powerToggle, &G::lamp});
    // The braces need one common type, so both banks must have the same array type and hence the
    // same number of buttons.
    for (const auto* bank : {&G::ratioButtons, &G::meterButtons})
        for (const auto& button : *bank)
            pictures.push_back (controlPicture (button.image, button.bounds, 2));
    return pictures;
}

std::vector<ExpectedPicture> qm33Pictures()
{
    using G = qm::QM33PanelGeometry;
    return picturesOf<G> ({&G::modeToggle, &G::powerToggle, &G::tubeToggle});
}

// The fatal assertions here leave this function but not the caller's loop, so one bad picture does
// not hide the results of the next. The order matters: validity and whole frames come before any
// division or pixel access by frame height.
void checkPicture (const ExpectedPicture& picture, const juce::Image& image)
{
    SCOPED_TRACE (picture.name);
    ASSERT_TRUE (image.isValid());
    const auto w = image.getWidth(), h = image.getHeight();
    ASSERT_EQ (h % picture.frames, 0) << "height " << h << " is not a whole number of frames";
    const auto fh = h / picture.frames;

    // At least one pixel per plate unit, so the widest editor never scales a picture up, and the
    // shape of the place the panel gives it.
    EXPECT_GE (w, (int)std::ceil (picture.units - 1e-3f));
    EXPECT_GE (fh, (int)std::ceil (picture.unitsHigh - 1e-3f));
    // The frame must have the proportions of its place to within one pixel. A place of 100 x 50
    // units with a strip 210 pixels wide needs frames 104 to 106 pixels high.
    EXPECT_NEAR ((float)fh, (float)w * picture.unitsHigh / picture.units, 1.0f);

    if (picture.control)
    {
        // Drawn over the plate: clear at the corners, solid in the middle, in every frame.
        for (int k : {0, picture.frames - 1})
        {
            // The two ends of the strip are probed at the top-left corner, the bottom-right corner
            // and the centre, each offset by k frame heights down the strip.
            EXPECT_EQ (image.getPixelAt (0, k * fh).getAlpha(), 0) << "frame " << k;
            EXPECT_EQ (image.getPixelAt (w - 1, k * fh + fh - 1).getAlpha(), 0) << "frame " << k;
            EXPECT_EQ (image.getPixelAt (w / 2, k * fh + fh / 2).getAlpha(), 255) << "frame " << k;
        }
    }
    if (picture.frames == 2)
    {
        // Lamps and push buttons: the second frame is the lit one.
        auto meanLuminance = [&] (int frame)
        {
            float sum = 0;
            int n = 0;
            // Averages the middle fifth of the width and the middle half of the height, which
            // keeps the transparent surround out of the mean.
            for (int y = fh / 4; y < fh * 3 / 4; ++y)
                for (int x = w * 2 / 5; x < w * 3 / 5; ++x, ++n)
                    sum += luminance (image.getPixelAt (x, frame * fh + y));
            return sum / (float)n;
        };
        // The margin of 30 out of 255 asks for a visible difference, so two nearly equal frames
        // fail as well as swapped ones.
        EXPECT_GT (meanLuminance (1), meanLuminance (0) + 30.0f) << "the lit frame should be the second";
    }
    if (!picture.control)
    {
        // Samples a coarse grid to keep large plates quick. The assertion is fatal so that a
        // transparent plate gives one message and not thousands.
        for (int y = 0; y < h; y += 17)
            for (int x = 0; x < w; x += 23)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << "plate is not opaque at " << x << ", " << y;
    }
}

TEST (PanelPictures, EachPanelsPackHoldsEveryPictureItAsksFor)
{
    const std::pair<const char*, std::vector<ExpectedPicture>> products[] = {{"qm11", qm11Pictures()},
                                                                             {"qm33", qm33Pictures()}};
    for (const auto& [product, pictures] : products)
    {
        SCOPED_TRACE (product);
        PackedProduct packed (product);
        // Nothing after a failed build could say anything useful, so this one is fatal, while a
        // failed verify still lets the pictures be checked.
        ASSERT_EQ (packed.build.exitCode, 0) << packed.build.err;
        EXPECT_EQ (packed.verify.exitCode, 0) << packed.verify.out << packed.verify.err;
        ASSERT_TRUE (packed.opened) << packed.problem;
        // Together with the loop below this matches both ways: a missing picture fails its lookup
        // and a surplus one fails the count. A picture listed twice by the geometry would count
        // twice.
        EXPECT_EQ (pictures.size(), packed.pack.entries.size()) << "the pack holds pictures no control shows";
        for (const auto& picture : pictures)
            checkPicture (picture, packed.image (picture.name));
    }
}

TEST (PanelPictures, ThePluginLookupServesTheQm11PicturesByName)
{
    // The module's pack is fixed at the first lookup, so only this test asks the module lookup.
    PackedProduct packed ("qm11");
    ASSERT_EQ (packed.build.exitCode, 0) << packed.build.err;
    // The location function is kept beyond this call, so it captures its own copy of the path
    // instead of a reference into packed.
    const auto packFile = packed.packFile;
    // Must come before the first getPackImage call, which settles the pack for the rest of the
    // process.
    qm::setUiPackLocation ([packFile] { return packFile; });
    for (const auto& picture : qm11Pictures())
    {
        SCOPED_TRACE (picture.name);
        const auto viaLookup = qm::getPackImage (picture.name.toRawUTF8());
        const auto viaReader = packed.image (picture.name);
        ASSERT_TRUE (viaLookup.isValid());
        // The reader's image is the reference. Comparing sizes is enough to show that the name led
        // to a picture of the right shape.
        EXPECT_EQ (viaLookup.getBounds(), viaReader.getBounds());
    }
    // A name that exists only in the other product must give a null image, with no fallback to the
    // source folder.
    EXPECT_FALSE (qm::getPackImage ("qm33_plate.jpg").isValid()) << "QM-11's pack holds only its own pictures";
}

/** The direction a knob frame's pointer shows, in rotary degrees (0 upright, clockwise): the
    middle of the bright rays from the centre, since the pointer is wider than one ray. */
float pointerAngle (const juce::Image& strip, int frame, int frames)
{
    const auto fh = strip.getHeight() / frames;
    // Half the strip's width serves as the radius scale for the rays below.
    const auto hw = (float)strip.getWidth() * 0.5f;
    const juce::Point<float> c (hw, (float)(frame * fh) + (float)fh * 0.5f);
    std::vector<float> score;
    // Casts 720 rays, one for every half degree, counted in tenths of a degree so that the loop
    // runs on integers.
    for (int tenth = 0; tenth < 3600; tenth += 5)
    {
        const auto a = (float)tenth / 10.0f * pi / 180.0f;
        float sum = 0;
        int n = 0;
        // The ray covers 20 % to 42 % of the half width in half-pixel steps, leaving out the
        // centre and the outer part of the knob.
        for (auto r = 0.2f * hw; r <= 0.42f * hw; r += 0.5f, ++n)
        {
            // The 0.5 turns a position measured from the image edge into a pixel index: the centre
            // of pixel 7 lies at 7.5.
            const auto x = juce::roundToInt (c.x + r * std::sin (a) - 0.5f),
                       y = juce::roundToInt (c.y - r * std::cos (a) - 0.5f);
            sum += luminance (strip.getPixelAt (x, y));
        }
        score.push_back (sum / (float)n);
    }
    const auto count = (int)score.size();
    const auto best = (int)(std::max_element (score.begin(), score.end()) - score.begin());
    // Rays with at least 80 % of the best brightness count as part of the pointer.
    const auto threshold = score[(size_t)best] * 0.8f;
    // Walk out from the brightest ray to both edges of the bright band.
    int lo = 0, hi = 0;
    // The walk stops after a quarter turn, so an evenly bright knob cannot loop for ever. Adding
    // count before the remainder keeps the index positive when the band crosses upright.
    while (lo > -count / 4 && score[(size_t)((best + lo - 1 + count) % count)] >= threshold)
        --lo;
    while (hi < count / 4 && score[(size_t)((best + hi + 1) % count)] >= threshold)
        ++hi;
    // Takes the middle of the band. With best = 100, lo = -2 and hi = 6 the band runs from 49 to
    // 53 degrees, and (500 + 10) / 10 gives 51. The result can fall slightly below 0 near upright,
    // which angleDistance allows for.
    return (float)(best * 5 + (lo + hi) * 5 / 2.0f) / 10.0f;
}

// The shorter way round the circle: 359.5 and 0.5 degrees are 1 apart, not 359. Whole turns are
// removed first, so sweeps that start at negative angles compare correctly.
float angleDistance (float a, float b)
{
    auto d = std::fmod (std::abs (a - b), 360.0f);
    return std::min (d, 360.0f - d);
}

TEST (PanelPictures, KnobFramesPointWhereTheSweepPutsThem)
{
    // The sweeps the panels turn the knobs through.
    const std::pair<const char*, const qm::plate::Knob*> knobs[] = {
        {"qm11", &qm::QM11PanelGeometry::input},    {"qm11", &qm::QM11PanelGeometry::attack},
        {"qm11", &qm::QM11PanelGeometry::mix},      {"qm33", &qm::QM33PanelGeometry::gain},
        {"qm33", &qm::QM33PanelGeometry::emphasis}, {"qm33", &qm::QM33PanelGeometry::selector},
    };
    for (const auto& [product, knob] : knobs)
    {
        SCOPED_TRACE (knob->image);
        const auto strip =
            juce::ImageFileFormat::loadFrom (imagesFolder().getChildFile (product).getChildFile (knob->image));
        ASSERT_TRUE (strip.isValid());
        const auto frames = knob->frames;
        // Probes both ends and the quarter points, which catches a wrong start, a wrong sweep and
        // an uneven spacing of the frames.
        for (int k : {0, frames / 4, frames / 2, 3 * frames / 4, frames - 1})
        {
            // The last frame sits at the end of the sweep, hence frames - 1, and a knob needs at
            // least two frames. A sweep of 300 degrees from -150 over 101 frames would put frame
            // 25 at -75.
            const auto expected = knob->sweep.startDegrees + (float)k * knob->sweep.sweepDegrees / (float)(frames - 1);
            EXPECT_LE (angleDistance (pointerAngle (strip, k, frames), expected), 3.0f)
                << "frame " << k << " should point at " << expected;
        }
    }
}

TEST (PanelPictures, LeverHandlesPointOffInTheFirstFrameAndOnInTheLast)
{
    struct Lever
    {
        const char* product;
        const char* name;
        // A unit vector with y growing downwards, so {0, -1} means that the handle points up when
        // on.
        juce::Point<float> onDirection; // on the screen
    };
    const Lever levers[] = {
        {"qm11", "qm11_toggle_colour.png", {1, 0}}, // clean left, colour right
        {"qm11", "qm11_toggle_power.png", {0, -1}}, {"qm33", "qm33_toggle_mode.png", {0, -1}},
        {"qm33", "qm33_toggle_power.png", {0, -1}}, {"qm33", "qm33_toggle_tube.png", {0, -1}},
    };
    for (const auto& lever : levers)
    {
        SCOPED_TRACE (lever.name);
        const auto strip =
            juce::ImageFileFormat::loadFrom (imagesFolder().getChildFile (lever.product).getChildFile (lever.name));
        ASSERT_TRUE (strip.isValid());
        // Toggle strips hold nine frames, so frame 0 is the off end and frame 8 the on end.
        const auto size = strip.getWidth(), fh = strip.getHeight() / 9;
        // Bright chrome of the handle beyond the nut, on the "on" side less the "off" side.
        auto handleTowardsOn = [&] (int frame)
        {
            float balance = 0;
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const juce::Point<float> d ((float)x + 0.5f - (float)size * 0.5f,
                                                (float)y + 0.5f - (float)fh * 0.5f);
                    // The nut around the centre is bright too and would blur the balance, so a
                    // disc of 27 % of the width is left out.
                    if (d.getDistanceFromOrigin() < 0.27f * (float)size)
                        continue;
                    const auto c = strip.getPixelAt (x, frame * fh + y);
                    // The alpha test drops soft shadows and half-transparent edges. The dot
                    // product with onDirection gives the side, and a value of exactly 0 counts as
                    // off.
                    if (luminance (c) > 150 && c.getAlpha() > 200)
                        balance += (d.x * lever.onDirection.x + d.y * lever.onDirection.y) > 0 ? 1.0f : -1.0f;
                }
            return balance;
        };
        EXPECT_LT (handleTowardsOn (0), 0.0f) << "frame 0 is off";
        EXPECT_GT (handleTowardsOn (8), 0.0f) << "frame 8 is on";
    }
}

TEST (PanelPictures, MeterScaleMarksSitWhereTheNeedlePointsForTheirLevel)
{
    // The needle geometry the panels give their meters.
    struct Meter
    {
        const char* product;
        const char* plate;
        // A reference to the geometry the panel itself uses, so moving the meter there without
        // redrawing the plate makes this test fail.
        const qm::plate::NeedleMeter& geometry;
    };
    const Meter meters[] = {
        {"qm11", qm::QM11PanelGeometry::plateImage, qm::QM11PanelGeometry::meter},
        {"qm33", qm::QM33PanelGeometry::plateImage, qm::QM33PanelGeometry::meter},
    };
    for (const auto& meter : meters)
    {
        SCOPED_TRACE (meter.plate);
        const auto& m = meter.geometry;
        const auto plate =
            juce::ImageFileFormat::loadFrom (imagesFolder().getChildFile (meter.product).getChildFile (meter.plate));
        ASSERT_TRUE (plate.isValid());
        // Pixels per plate unit, with the plate 1920 units wide; the marks are measured in units
        // whatever the picture's resolution.
        const auto s = (float)plate.getWidth() / 1920.0f;
        const auto tip = m.tipRadius();
        auto angleOf = [&] (float db)
        {
            // The same law as the needle's target, without its limits since the marks stay within
            // -20 to +3 dB. At 0 dB the position is 0.708, which lies 0.416 of the half sweep
            // right of upright; at +3 dB it is the full half sweep.
            const auto position = std::pow (10.0f, (db - 3.0f) / 20.0f);
            return (2.0f * m.halfSweep * position - m.halfSweep) * pi / 180.0f;
        };
        auto sample = [&] (float radius, float angle)
        {
            const juce::Point<float> p (m.pivot.x + radius * std::sin (angle), m.pivot.y - radius * std::cos (angle));
            // A nonfatal check, since a fatal one cannot be used in a lambda that returns a value.
            EXPECT_TRUE (m.bounds.toFloat().contains (p)) << "a probe left the meter window";
            return luminance (plate.getPixelAt (juce::roundToInt (p.x * s - 0.5f), juce::roundToInt (p.y * s - 0.5f)));
        };
        // The darkest ink in the band that only the major marks reach, within the needle's reach.
        auto darkestInBand = [&] (float angle)
        {
            float darkest = 255;
            // Steps half a unit at a time through the band, so a thin line across it is not
            // skipped.
            for (auto r = 0.92f * tip; r <= 0.945f * tip; r += 0.5f)
                darkest = std::min (darkest, sample (r, angle));
            return darkest;
        };
        const float marks[] = {-20, -10, -7, -5, -3, -1, 0, 1, 2, 3};
        for (auto db : marks)
        {
            const auto a = angleOf (db);
            // The bare face on the same ray is the reference, so uneven lighting of the drawn
            // window does not shift the result.
            const auto face = sample (0.75f * tip, a);
            auto darkest = 255.0f;
            // Looks 0.4 degrees to either side as well, which allows for a mark drawn slightly off
            // the computed angle.
            for (auto da : {-0.4f, 0.0f, 0.4f})
                darkest = std::min (darkest, darkestInBand (a + da * pi / 180.0f));
            // A mark has to be 60 steps darker than the face, while the gaps below may be up to 30
            // darker; the space between the limits keeps faint shading from deciding either test.
            EXPECT_LT (darkest, face - 60.0f) << "no mark where the needle points for " << db << " dB";
        }
        const std::pair<float, float> gaps[] = {{-10, -7}, {-7, -5}, {-5, -3}, {-1, 0}, {0, 1}, {1, 2}, {2, 3}};
        for (auto [lo, hi] : gaps)
        {
            // The middle is taken between the angles and not between the levels, because equal
            // steps in dB are not equal steps on the scale.
            const auto a = (angleOf (lo) + angleOf (hi)) * 0.5f;
            EXPECT_GT (darkestInBand (a), sample (0.75f * tip, a) - 30.0f)
                << "a major mark between " << lo << " and " << hi << " dB";
        }
    }
}

TEST (HarborPictures, BannerThumbnailsAndLogoHaveTheirSizesAndAlpha)
{
    struct Expected
    {
        const char* name;
        int width, height;
        bool alpha;
    };
    const Expected pictures[] = {
        {"banner.jpg", 2000, 320, false},   {"thumb_qm11.png", 320, 200, false}, {"thumb_qm33.png", 320, 200, false},
        {"logo_star.png", 2004, 510, true}, {"logo_word.png", 2004, 157, true},
    };
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        const auto image =
            juce::ImageFileFormat::loadFrom (imagesFolder().getChildFile ("harbor").getChildFile (picture.name));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
        // The images without alpha are checked too, so a thumbnail saved with an unneeded alpha
        // channel fails.
        EXPECT_EQ (image.hasAlphaChannel(), picture.alpha);
        if (picture.alpha)
        {
            // A silhouette: clear canvas around solid ink.
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
            int solid = 0;
            // Counts nearly opaque pixels along the middle row in steps of 3. One is enough, as
            // this only excludes an empty canvas.
            for (int x = 0; x < picture.width; x += 3)
                solid += image.getPixelAt (x, picture.height / 2).getAlpha() > 200 ? 1 : 0;
            EXPECT_GT (solid, 0);
        }
    }
}

TEST (HarborPictures, BannerLeftEdgeIsOneFlatColour)
{
    // The page fills the band left of the banner with the colour at (2, middle).
    const auto banner = juce::ImageFileFormat::loadFrom (imagesFolder().getChildFile ("harbor/banner.jpg"));
    ASSERT_TRUE (banner.isValid());
    const auto edge = banner.getPixelAt (2, banner.getHeight() / 2);
    // White text needs a dark ground, so the brightness is limited to 60 of 255.
    EXPECT_LT (luminance (edge), 60.0f) << "the titles are printed in white over it";
    for (int y = 0; y < banner.getHeight(); y += 7)
        for (int x = 0; x < 400; x += 9)
        {
            const auto c = banner.getPixelAt (x, y);
            // Sums the differences of the three channels and allows 6 in total, since JPEG coding
            // leaves small variations in a flat colour. The channels are widened to int before
            // subtracting, so a negative difference is handled properly.
            ASSERT_LE (std::abs (c.getRed() - edge.getRed()) + std::abs (c.getGreen() - edge.getGreen()) +
                           std::abs (c.getBlue() - edge.getBlue()),
                       6)
                << "at " << x << ", " << y;
        }
}

TEST (HarborPictures, EmblemsDensestColumnIsTheStarsAxis)
{
    // The tray icon cuts a square around the column with the most opaque samples.
    const auto star = juce::ImageFileFormat::loadFrom (imagesFolder().getChildFile ("harbor/logo_star.png"));
    ASSERT_TRUE (star.isValid());
    int bestColumn = star.getWidth() / 2, bestCount = 0;
    for (int x = 0; x < star.getWidth(); ++x)
    {
        int count = 0;
        for (int y = 0; y < star.getHeight(); y += 4)
            count += star.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        // A strict comparison keeps the leftmost column among equals. The starting value is the
        // middle, so an empty picture would pass the position check and is caught by the count
        // instead.
        if (count > bestCount)
        {
            bestCount = count;
            bestColumn = x;
        }
    }
    EXPECT_NEAR (bestColumn, star.getWidth() / 2, 1);
    // At a height of 510 there are 128 samples in a column, and 127 * 9 / 10 gives 114, so at
    // least 115 have to be opaque.
    EXPECT_GT (bestCount, (star.getHeight() / 4) * 9 / 10) << "the star's points should span the canvas height";

    // Both halves of the cut square hold the same amount of star.
    const auto left = bestColumn - star.getHeight() / 2;
    int64_t leftInk = 0, rightInk = 0;
    for (int y = 0; y < star.getHeight(); y += 2)
        for (int x = 0; x < star.getHeight() / 2; x += 2)
        {
            leftInk += star.getPixelAt (left + x, y).getAlpha();
            // The mirror image of the left sample. At height 510, x = 0 pairs the columns 255
            // either side of the axis and x = 254 those right next to it, while the axis itself is
            // left out.
            rightInk += star.getPixelAt (bestColumn + 1 + (star.getHeight() / 2 - 1 - x), y).getAlpha();
        }
    // The two halves may differ by 2 % of the total ink, which leaves room for edge smoothing.
    EXPECT_NEAR ((double)leftInk, (double)rightInk, 0.02 * (double)(leftInk + rightInk));
}

/** The share of pixels whose colour or alpha differ by more than a few steps. */
double differingShare (const juce::Image& a, const juce::Image& b)
{
    int64_t differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The largest difference among the four channels decides, so a change in alpha alone
            // counts as much as one in colour.
            const auto d = std::max ({std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha())});
            differing += d > 6 ? 1 : 0;
        }
    // The lower limit of 1 avoids dividing by zero for a null image, which then gives 0.
    return (double)differing / (double)std::max (1, a.getWidth() * a.getHeight());
}

TEST (Artgen, RedrawsTheCommittedPicturesWithoutADisplay)
{
    const auto out = qm::test::freshFolder ("artgen-out");
    const auto preview = qm::test::freshFolder ("artgen-preview");
    // Empty display variables make sure that artgen can draw on a machine with no screen, such as
    // a build server.
    const auto run = qm::test::runProcess (program ("artgen"),
                                           {"--out", out.getFullPathName(), "--preview", preview.getFullPathName()}, {},
                                           {"DISPLAY=", "WAYLAND_DISPLAY="}, 240000);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    for (auto* folder : {"qm11", "qm33", "harbor"})
    {
        SCOPED_TRACE (folder);
        const auto committed = imagesFolder().getChildFile (folder).findChildFiles (juce::File::findFiles, false);
        const auto drawn = out.getChildFile (folder).findChildFiles (juce::File::findFiles, false);
        // Equal counts, with the loop finding a drawn partner for each committed file, show that
        // both folders hold the same names.
        EXPECT_EQ (committed.size(), drawn.size()) << "run artgen --out resources/images and commit the result";
        for (const auto& file : committed)
        {
            SCOPED_TRACE (file.getFileName());
            const auto a = juce::ImageFileFormat::loadFrom (file);
            const auto b =
                juce::ImageFileFormat::loadFrom (out.getChildFile (folder).getChildFile (file.getFileName()));
            // A committed picture that artgen no longer draws gives a null image here and stops
            // the test before any pixels are compared.
            ASSERT_TRUE (a.isValid() && b.isValid());
            ASSERT_EQ (a.getBounds(), b.getBounds());
#if ! JUCE_WINDOWS // the pictures are committed from this build; Windows draws text with its own glyphs
            // Decoded pixels are compared, not file bytes, so a different compression of the same
            // picture does not matter. A thumbnail of 320 x 200 has 64000 pixels, so at most 63
            // may differ.
            EXPECT_LT (differingShare (a, b), 0.001) << "the committed picture is not what artgen draws now";
#endif
        }
    }

    struct Preview
    {
        const char* name;
        int width, height;
    };
    for (const auto& p : {Preview{"qm11_preview.png", 1100, 203}, Preview{"qm33_preview.png", 1100, 304}})
    {
        const auto image = juce::ImageFileFormat::loadFrom (preview.getChildFile (p.name));
        // A missing preview loads as a null image of width 0, so it fails here under its own name
        // and the other one is still checked.
        EXPECT_EQ (image.getWidth(), p.width) << p.name;
        EXPECT_EQ (image.getHeight(), p.height) << p.name;
    }
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (preview.getChildFile ("filmstrips.png")).isValid());
}
} // namespace
