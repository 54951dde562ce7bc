/*
 * Draws the look's buttons, icons, logo and fields into small transparent images and probes single
 * pixels for colour and coverage. The tests call the drawing methods of HarborLook and the free
 * drawing functions directly, so no window is needed, and a style set on a button decides which
 * branch is drawn. Probe points follow from the component size and the layout numbers, so a change
 * of either moves them. Further tests check that the embedded pictures and fonts resolve and that
 * the logo still draws when no pack is found.
 */
#include "companion/app/ui/HarborLook.h"
#include "companion/app/ui/HarborPictures.h"
#include "plugin/assets/Pack.h"
#include "plugin/assets/Resources.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qmh;

namespace
{
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // Widens to int before subtracting, so the difference can be negative before its absolute
    // value is taken.
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int)a - (int)b); };
    // When full transparency is expected, red, green and blue are ignored: a premultiplied ARGB
    // image cannot keep the colour of a pixel with alpha 0, so 0x00ffffff reads back as
    // 0x00000000.
    if (diff (actual.getAlpha(), expected.getAlpha()) <= tolerance &&
        (expected.getAlpha() == 0 || (diff (actual.getRed(), expected.getRed()) <= tolerance &&
                                      diff (actual.getGreen(), expected.getGreen()) <= tolerance &&
                                      diff (actual.getBlue(), expected.getBlue()) <= tolerance)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// The last argument clears the image. Tests take an alpha of 0 to mean that nothing was drawn
// there, which holds only from a cleared start.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}
} // namespace

TEST (ButtonFaces, EachStyleAndStateHasItsFaceAndOutline)
{
    const auto white = harborWhite;
    const auto ghost = juce::Colour (0x00ffffff);
    // Hover is applied before press, so a pressed row has both flags set and chains both changes.
    // Pill brightens on hover where accent, outline and plain darken. Disabling multiplies the
    // alpha by 0.45, which takes an opaque face from 255 to about 115, while the ghost face has
    // alpha 0 and stays there.
    const struct
    {
        const char* style;
        bool highlighted, down, enabled;
        juce::Colour face;
        bool outlined;
    } cases[] = {
        {"pill", false, false, true, harborDark, false},
        {"pill", true, false, true, harborDark.brighter (0.25f), false},
        {"pill", true, true, true, harborDark.brighter (0.25f).darker (0.12f), false},
        {"pill", false, false, false, harborDark.withMultipliedAlpha (0.45f), false},
        {"accent", false, false, true, harborAccent, false},
        {"accent", true, false, true, harborAccent.darker (0.04f), false},
        {"accent", true, true, true, harborAccent.darker (0.04f).darker (0.12f), false},
        {"accent", false, false, false, harborAccent.withMultipliedAlpha (0.45f), false},
        {"ghost", false, false, true, ghost, false},
        {"ghost", true, false, true, harborLight, false},
        {"ghost", true, true, true, harborLight.darker (0.12f), false},
        {"ghost", false, false, false, ghost, false},
        {"outline", false, false, true, white, true},
        {"outline", true, false, true, white.darker (0.04f), true},
        {"outline", true, true, true, white.darker (0.04f).darker (0.12f), true},
        {"outline", false, false, false, white.withMultipliedAlpha (0.45f), true},
        {"", false, false, true, white, true},
        {"", true, true, true, white.darker (0.04f).darker (0.12f), true},
        {"plain", false, false, true, white, false},
        {"plain", true, false, true, white.darker (0.04f), false},
        {"link", true, true, true, juce::Colours::transparentBlack, false},
    };

    HarborLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + (c.highlighted ? " highlighted" : "") + (c.down ? " down" : "") +
                      (c.enabled ? "" : " disabled"));
        juce::TextButton button ("Label");
        setStyle (button, c.style);
        button.setSize (120, 32);
        button.setEnabled (c.enabled);

        auto image = blank (120, 32);
        {
            // The Graphics object lives in its own block so that drawing is finished before the
            // pixels are read.
            juce::Graphics g (image);
            // The red argument appears in no expected value, because the face has to come from the
            // style and the state flags.
            look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        }
        // Above the label, and along the top edge where the outline runs.
        EXPECT_TRUE (near (image.getPixelAt (60, 5), c.face));
        // For a style without an outline this row may hold the face or nothing, so the test just
        // rules out the outline's colour.
        const auto top = image.getPixelAt (60, 0);
        if (c.outlined)
        {
            EXPECT_TRUE (near (top, fieldOutline()));
        }
        else
            EXPECT_NE (top.getARGB(), fieldOutline().getARGB());
    }
}

TEST (ButtonFaces, PillAndAccentAreRoundedByHalfTheirHeight)
{
    HarborLook look;
    for (const char* style : {"pill", "accent"})
    {
        juce::TextButton button;
        setStyle (button, style);
        button.setSize (120, 32);
        auto image = blank (120, 32);
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, button, {}, false, false);
        }
        // Radius 15.5: the corner pixel is outside, the middle of the left end inside.
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << style;
        // The left arc is centred near (16, 16). The middle of pixel (2, 16) lies about 13.5 from
        // it, inside the radius, while that of (1, 1) lies about 20.5 away.
        EXPECT_EQ (image.getPixelAt (2, 16).getAlpha(), 255) << style;
    }
}

TEST (ButtonFonts, LabelsAreBoldAndCappedAt15)
{
    HarborLook look;
    juce::TextButton button;
    // The font height is 0.46 of the button height, up to 15: 32 gives 14.72 and 20 gives 9.2,
    // while 40 would give 18.4 and is capped.
    for (auto [height, expected] : {std::pair{32, 14.72f}, {40, 15.0f}, {20, 9.2f}})
    {
        const auto font = look.getTextButtonFont (button, height);
        EXPECT_NEAR (font.getHeight(), expected, 1e-4) << height;
        EXPECT_TRUE (font.isBold());
    }
}

TEST (LinkButtons, TheUnderlineFollowsTheAlignment)
{
    HarborLook look;
    for (const char* align : {"right", "left", ""})
    {
        juce::TextButton link ("What's new");
        setStyle (link, "link");
        // The look reads the alignment from this property. The test expects values other than
        // "right" to behave like "left".
        link.getProperties().set ("align", align);
        link.setSize (200, 24);
        auto image = blank (200, 24);
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, link, {}, false, false);
            look.drawButtonText (g, link, false, false);
        }
        // The underline's row: h/2 + 13.5/2 + 1 = 19.75, so row 20 holds most of it.
        const bool right = juce::String (align) == "right";
        // The link is far wider than its text, so a line under the text alone reaches just one of
        // the two ends. Checking both ends also catches a line drawn across the whole button.
        EXPECT_EQ (image.getPixelAt (197, 20).getAlpha() > 0, right) << align;
        EXPECT_EQ (image.getPixelAt (2, 20).getAlpha() > 0, !right) << align;
        // No face behind a link.
        EXPECT_EQ (image.getPixelAt (100, 2).getAlpha(), 0) << align;
    }
}

TEST (LinkButtons, TextWiderThanTheButtonIsUnderlinedAcrossTheWholeWidth)
{
    HarborLook look;
    juce::TextButton link ("What is new in this much longer version of the text");
    setStyle (link, "link");
    link.getProperties().set ("align", "right");
    // At 60 pixels the text cannot fit, so the underline must stop at the button's edges: columns
    // 0 and 59 are the first and last.
    link.setSize (60, 24);
    auto image = blank (60, 24);
    {
        juce::Graphics g (image);
        look.drawButtonText (g, link, false, false);
    }
    EXPECT_GT (image.getPixelAt (0, 20).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (59, 20).getAlpha(), 0);
}

TEST (IconButtons, WithoutAPainterOnlyTheHoverBackgroundIsDrawn)
{
    // The using declarations inherit the constructor and make paintButton callable here, so hover
    // and press can be passed in without mouse events.
    struct Probe : IconButton
    {
        using IconButton::IconButton;
        using IconButton::paintButton;
    };
    Probe button ("More");
    EXPECT_EQ (button.getTooltip(), "More");
    button.setSize (32, 30);

    // The hover background is translucent and the pressed one opaque; with neither flag nothing is
    // painted.
    for (auto [highlighted, down, alpha] : {std::tuple{false, false, 0}, {true, false, 178}, {true, true, 255}})
    {
        auto image = blank (32, 30);
        {
            juce::Graphics g (image);
            button.paintButton (g, highlighted, down);
        }
        EXPECT_EQ (image.getPixelAt (16, 15).getAlpha(), alpha);
        if (alpha > 0)
        {
            // Alpha was compared exactly above, so it is forced to 255 here and the colour alone
            // is compared. The tolerance in near absorbs the rounding of premultiplied storage at
            // alpha 178.
            EXPECT_TRUE (near (image.getPixelAt (16, 15).withAlpha ((juce::uint8)255), harborLight));
        }
    }

    // With a painter set and no hover, what shows at the centre can come from the icon alone.
    button.painter = drawDotsIcon;
    auto image = blank (32, 30);
    {
        juce::Graphics g (image);
        button.paintButton (g, false, false);
    }
    EXPECT_TRUE (near (image.getPixelAt (16, 15), harborIcon)); // the middle dot
}

TEST (Icons, TheGearAndSparkleFillTheirSquares)
{
    auto image = blank (40, 40);
    {
        juce::Graphics g (image);
        drawGearIcon (g, {0, 0, 40, 40}, juce::Colours::black);
    }
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);  // the hole
    EXPECT_EQ (image.getPixelAt (20, 1).getAlpha(), 255); // the top tooth
    EXPECT_EQ (image.getPixelAt (20, 7).getAlpha(), 255); // the ring, 0.68 d from the centre

    const auto star = makeSparklePath ({10, 20, 30, 40});
    // The containment runs from the path to the square, so it proves that the star reaches all
    // four sides, not that it stays within them. The 0.01 allows for float rounding.
    EXPECT_TRUE (star.getBounds().expanded (0.01f).contains (juce::Rectangle<float> (10, 20, 30, 40)));
    // The arguments are x, y, width and height, so the centre is (10 + 15, 20 + 20). A point near
    // the corner lies outside because the star does not fill its corners.
    EXPECT_TRUE (star.contains (25, 40));
    EXPECT_FALSE (star.contains (12, 22));
}

TEST (Resources, AllSevenEmbeddedResourcesResolveAndThereIsNoPack)
{
    const struct
    {
        const char* name;
        int width, height;
    } pictures[] = {
        {"banner_jpg", 2000, 320},    {"thumb_qm33_png", 320, 200}, {"thumb_qm11_png", 320, 200},
        {"logo_word_png", 2004, 157}, {"logo_star_png", 2004, 510},
    };
    for (const auto& p : pictures)
    {
        const auto image = embeddedPicture (p.name);
        EXPECT_EQ (image.getWidth(), p.width) << p.name;
        EXPECT_EQ (image.getHeight(), p.height) << p.name;
    }
    for (const char* font : {"BarlowCondensedSemiBold_ttf", "BarlowCondensedMedium_ttf"})
    {
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (font, size), nullptr) << font;
        EXPECT_GT (size, 0) << font;
    }
    int size = 0;
    // With no pack embedded, the next check shows that a pack image can still be obtained by its
    // file name.
    EXPECT_EQ (BinaryData::getNamedResource ("ui_qmpak", size), nullptr);
    EXPECT_TRUE (qm::getPackImage ("logo_star.png").isValid());
    // An unknown name must give an invalid image, which callers can test for.
    EXPECT_FALSE (embeddedPicture ("thumb_qm99_png").isValid());
}

TEST (Logo, IsExactlyTheTintInsideTheEmblemAndTransparentOutside)
{
    const auto tint = juce::Colour (0xff2a6f97);
    auto image = blank (300, 110);
    juce::Rectangle<float> area;
    {
        juce::Graphics g (image);
        // The point is the middle of the top edge: x = 150 - 200 / 2 = 50 and y = 10.
        area = drawLogo (g, {150.0f, 10.0f}, 200.0f, tint);
    }
    EXPECT_EQ (area, juce::Rectangle<float> (50.0f, 10.0f, 200.0f, 72.0f));

    int opaque = 0;
    const auto logo = area.getSmallestIntegerContainer();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (!logo.contains (x, y))
            {
                // An assertion ends the test at the first stray pixel, where an expectation could
                // print thousands of failures.
                ASSERT_EQ (pixel.getAlpha(), 0) << x << "," << y;
                continue;
            }
            // Partly covered edge pixels are skipped, since premultiplied rounding can shift their
            // colour slightly away from the tint.
            if (pixel.getAlpha() == 255)
            {
                ++opaque;
                ASSERT_EQ (pixel.getARGB(), tint.getARGB()) << x << "," << y;
            }
        }
    // Guards against a logo that draws nothing, which would satisfy the pixel checks above.
    EXPECT_GT (opaque, 500);

    // The word mark starts 57.1 below the top and is 14.9 high; the gap above it stays empty.
    for (int x = 50; x < 250; ++x)
        EXPECT_EQ (image.getPixelAt (x, 63).getAlpha(), 0) << x;
}

TEST (Logo, APictureOfAnotherAspectGetsEqualMargins)
{
    auto image = blank (100, 100);
    {
        juce::Graphics g (image);
        drawPackImage (g, "logo_star.png", {0, 0, 100, 100}, juce::Colours::black);
        // A name that resolves to nothing must draw nothing. It comes second and in red, so
        // anything it painted would lie over the black star and fail the check for red below.
        drawPackImage (g, "no-such-picture.png", {0, 0, 100, 100}, juce::Colours::red);
    }
    int top = 100, bottom = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
                EXPECT_EQ (image.getPixelAt (x, y).getRed(), 0);
            }
    // 2004 x 510 fitted into a square: about 25.4 high with 37.3 above and below.
    ASSERT_GE (bottom, top);
    // The bottom is the last inked row, so the margin below is 99 - bottom: rows 37 to 62 would
    // leave 37 on each side.
    EXPECT_NEAR (top, 99 - bottom, 2);
    EXPECT_GE (top, 35);
}

TEST (PackLocation, AFolderNamedLikeThePackIsNotTakenForIt)
{
    // The folder takes the very path where a pack file would be, so a check for mere existence
    // would accept it.
    const auto folder = qm::test::freshFolder ("program").getChildFile ("Resources").getChildFile ("ui.qmpak");
    ASSERT_TRUE (folder.createDirectory());
    // Captures the path by value, since the callback may be called after this scope has ended.
    qm::setUiPackLocation ([folder] { return folder; });

    EXPECT_EQ (qm::getUiPack(), nullptr);
    auto image = blank (200, 80);
    {
        juce::Graphics g (image);
        drawLogo (g, {100.0f, 4.0f}, 180.0f, harborInk);
    }
    int inked = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x)
            inked += image.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
    // Without a pack the logo has to be drawn from another source instead of staying empty.
    EXPECT_GT (inked, 500);
}

TEST (Look, ColourTableAndFieldFaces)
{
    HarborLook look;
    EXPECT_EQ (look.findColour (juce::TooltipWindow::backgroundColourId), harborDark);
    // 0x59 is 89 of 255, an opacity of about 35 percent.
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId).getAlpha(), 0x59);
    EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), harborAmberInk);

    juce::TextEditor editor;
    editor.setSize (100, 30);
    auto image = blank (100, 30);
    {
        juce::Graphics g (image);
        // The outline is drawn second, so the top row shows it and not the white fill.
        look.fillTextEditorBackground (g, 100, 30, editor);
        look.drawTextEditorOutline (g, 100, 30, editor);
    }
    EXPECT_TRUE (near (image.getPixelAt (50, 15), harborWhite));
    EXPECT_TRUE (near (image.getPixelAt (50, 0), fieldOutline()));

    juce::ComboBox box;
    box.setSize (170, 32);
    auto boxImage = blank (170, 32);
    {
        juce::Graphics g (boxImage);
        look.drawComboBox (g, 170, 32, false, 0, 0, 170, 32, box);
    }
    EXPECT_TRUE (near (boxImage.getPixelAt (150, 14), harborIcon)); // the arrow's middle
    EXPECT_TRUE (near (boxImage.getPixelAt (100, 0), fieldOutline()));
}

TEST (ButtonText, TheRefreshButtonDrawsItsIconInTheLeftSquare)
{
    HarborLook look;
    juce::TextButton button ("Refresh");
    setStyle (button, "ghost");
    // The component ID, not the label, selects the refresh icon.
    button.setComponentID ("refresh");
    button.setSize (120, 34);
    auto image = blank (120, 34);
    {
        juce::Graphics g (image);
        look.drawButtonText (g, button, false, false);
    }
    // The icon square is the button's height inset by 0.27 of it: (9.18, 9.18, 15.64, 15.64).
    int inked = 0;
    // Scanning stops at column 34, the button's height, which keeps the label out of the count.
    // The accepted area is a little larger than the icon square: columns 8 to 27 and rows 5 to 26,
    // against 9.18 to 24.82.
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 34; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                ++inked;
                EXPECT_TRUE (juce::Rectangle<int> (8, 5, 20, 22).contains (x, y)) << x << "," << y;
            }
    EXPECT_GT (inked, 30);
    EXPECT_EQ (image.getPixelAt (17, 17).getAlpha(), 0); // the arc's middle stays open
}
