// Toolbar buttons, the chrome's text buttons and grip, and the toolbar row, painted into images
// and probed away from any text.
#include "UiTestSupport.h"

#include <plugin/assets/Resources.h>
#include <plugin/ui/ChromeLookAndFeel.h>
#include <plugin/ui/ChromePalette.h>
#include <plugin/ui/ToolButton.h>

namespace qm::test
{
namespace
{
    using ui::ToolButton;
    constexpr std::uint32_t accent = 0xffe8913f;

    // The image starts fully transparent, so its alpha shows the opacity the button paints with.
    // Calling paintButton directly lets the test choose hover and press without a mouse. The image
    // takes the button's size, so call setBounds first.
    juce::Image paint (ToolButton& b, bool highlighted = false, bool down = false)
    {
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
        juce::Graphics g (image);
        b.paintButton (g, highlighted, down);
        return image;
    }

    /** The face colour a vertical gradient from top to bottom gives at row y of a face h high. */
    juce::Colour faceAt (juce::Colour top, juce::Colour bottom, float h, float y)
    {
        // The face starts half a pixel down, hence the 0.5. For h = 25 and the middle of pixel row
        // 13, y is 13.5 and the blend is (13.5 - 0.5) / 25 = 0.52, just past halfway to the bottom
        // colour.
        return top.interpolatedWith (bottom, (y - 0.5f) / h);
    }

    // Compares red, green and blue but not alpha. A caller that cares about opacity has to check
    // it separately.
    void expectNear (juce::Colour actual, juce::Colour expected, int tolerance = 6)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
    }
} // namespace

TEST (ToolButtonPainting, LitSlotTakesTheAccentAndBypassIsRedWhateverTheAccent)
{
    struct Case
    {
        ToolButton::Kind kind;
        bool toggled;
        std::uint32_t base; // 0: unlit chrome face
    };
    const Case cases[] = {
        {ToolButton::slotA, true, accent},
        {ToolButton::slotA, false, 0},
        {ToolButton::savePreset, true, 0}, // never lights up
        {ToolButton::metersButton, true, accent},
        {ToolButton::bypassButton, true, 0xffd8553f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + (c.toggled ? " on" : " off"));
        ToolButton b (c.kind, accent);
        // Indexed by Kind, so the order must be that of the enum. The values are the button widths
        // of the toolbar at editor width 1100; an entry missing at the end would become 0 and
        // leave nothing to probe.
        const int widths[ToolButton::numKinds] = {25, 25, 246, 53, 28, 28, 53, 32, 32, 85, 90, 35};
        b.setBounds (0, 0, widths[c.kind], 26);
        b.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = paint (b);
        // The button is 26 high and its face one pixel less, half a pixel in from the top and the
        // bottom.
        const float h = 25.0f;
        // A lit face is derived from its base colour, 0.15 brighter at the top and 0.25 darker at
        // the bottom. Unlit faces, and a toggled savePreset, use the two fixed chrome colours.
        const juce::Colour top = c.base != 0 ? juce::Colour (c.base).brighter (0.15f) : juce::Colour (ui::chrome::chromeFaceHigh);
        const juce::Colour bottom = c.base != 0 ? juce::Colour (c.base).darker (0.25f) : juce::Colour (ui::chrome::chromeFaceLow);
        // Left of the glyph, below the highlight line, above the outline.
        for (int y : {4, 13, 21})
            expectNear (image.getPixelAt (3, y), faceAt (top, bottom, h, (float) y + 0.5f));
    }
}

TEST (ToolButtonPainting, DisabledButtonKeepsItsColoursAt35PercentAndHoverDoesNotBrightenIt)
{
    ToolButton b (ToolButton::undoButton, accent);
    b.setBounds (0, 0, 32, 26);
    const auto enabled = paint (b);
    b.setEnabled (false);
    const auto disabled = paint (b);
    // Painted while the button is still disabled, so passing highlighted as true must make no
    // difference to the pixels compared below.
    const auto hovered = paint (b, true);

    const auto e = enabled.getPixelAt (3, 13), d = disabled.getPixelAt (3, 13);
    EXPECT_EQ (e.getAlpha(), 255);
    // 35 percent of 255 is 89.25, so the whole face is expected at an alpha of about 89.
    EXPECT_NEAR (d.getAlpha(), 89, 2);
    // Setting alpha back to full leaves just the colour to compare. The tolerance is wider because
    // an ARGB image stores premultiplied channels: at alpha 89 one stored step is worth 255 / 89,
    // nearly 3 levels, once the colour is read back.
    expectNear (d.withAlpha (1.0f), e, 8);
    EXPECT_EQ (hovered.getPixelAt (3, 13), d);
    EXPECT_EQ (hovered.getPixelAt (16, 4), disabled.getPixelAt (16, 4));

    b.setEnabled (true);
    EXPECT_GT (paint (b, true).getPixelAt (3, 4).getBrightness(), e.getBrightness());
}

TEST (ToolButtonPainting, DotsUseTheAccentAlsoOnUnlitAndNarrowButtons)
{
    ToolButton options (ToolButton::optionsButton, accent);
    // Here w' = 34 and h' = 25, the size less one pixel. The dot's centre is then x = 34 + 0.5 - 5
    // = 29.5 and y = 5 + 0.5 = 5.5, which is the middle of pixel (29, 5).
    options.setBounds (0, 0, 35, 26);
    options.setDot (true);
    // The update dot's centre: (w' + 0.5 - 0.2 h', 0.2 h' + 0.5).
    expectNear (paint (options).getPixelAt (29, 5), juce::Colour (accent), 10);

    ToolButton field (ToolButton::presetField, accent);
    // The limit is 0.8 * 25 = 20, and 16 is below it.
    field.setBounds (0, 0, 16, 26); // narrower than 0.8 h': no text, no chevron
    field.setDot (true);
    const auto image = paint (field);
    // xq is 10.5, and the probe lies 0.22 * 25 = 5.5 to its left, at x = 5. Row 13 is half the
    // button's height.
    const float h = 25.0f, xq = 0.4f * h + 0.5f; // the chevron area is empty
    expectNear (image.getPixelAt (juce::roundToInt (xq - 0.22f * h), 13), juce::Colour (accent), 10);
}

TEST (ChromeLook, TextButtonCornerAndLabelSizeFollowTheHeightWithCaps)
{
    // The two lower heights fit a corner of 0.18 * (height - 1), 0.18 * 19 = 3.42, and a font of
    // 0.6 * height, 0.6 * 20 = 12. At 40 these would give 7.02 and 24, so the caps of 4 and 17
    // apply. The first entry names std::tuple to fix the element type of the list.
    for (auto [height, corner, font] : {std::tuple{40, 4.0f, 17.0f}, {20, 3.42f, 12.0f}, {10, 1.62f, 6.0f}})
    {
        EXPECT_NEAR (ui::ChromeLookAndFeel::textButtonCorner (height), corner, 1.0e-4f) << height;
        EXPECT_NEAR (ui::ChromeLookAndFeel::textButtonFontHeight (height), font, 1.0e-4f) << height;
    }
}

TEST (ChromeLook, PressingDarkensTheBottomAndHoverBrightensTheTop)
{
    ui::ChromeLookAndFeel look (accent);
    juce::TextButton button ("OK");
    button.setBounds (0, 0, 96, 28);
    // Draws the background alone, without the label, so the middle column is free of text. The
    // pair holds a pixel near the top and one near the bottom.
    auto face = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 96, 28, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, highlighted, down);
        return std::pair{image.getPixelAt (48, 3), image.getPixelAt (48, 24)};
    };
    const auto [top, bottom] = face (false, false);
    const auto [hoverTop, hoverBottom] = face (true, false);
    const auto [downTop, downBottom] = face (false, true);
    // Each end of the gradient moves; the other end's row sees only the little it blends in.
    auto change = [] (juce::Colour a, juce::Colour b) { return std::abs ((int) a.getRed() - (int) b.getRed()); };
    EXPECT_GT (hoverTop.getBrightness(), top.getBrightness());
    // In a linear gradient over the 28 rows, rows 3 and 24 lie about a ninth of the way in from
    // their ends. Moving one end therefore shows about eight times as strongly at its own row,
    // well above the factor of 3.
    EXPECT_GT (change (hoverTop, top), 3 * change (hoverBottom, bottom));
    EXPECT_LT (downBottom.getBrightness(), bottom.getBrightness());
    EXPECT_GT (change (downBottom, bottom), 3 * change (downTop, top));

    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (accent).withAlpha ((juce::uint8) 0xd9));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (ui::chrome::chromeInk));
}

TEST (ChromeLook, ResizeGripDotsAreFaintUntilHoveredOrDragged)
{
    ui::ChromeLookAndFeel look (accent);
    // The alphas are about 16, 50 and 75 percent of 255 for idle, hovered and dragged.
    for (auto [over, dragging, alpha] : {std::tuple{false, false, 41}, {true, false, 128}, {false, true, 191}})
    {
        juce::Image image (juce::Image::ARGB, 50, 50, true);
        juce::Graphics g (image);
        // For w = 50 the dot's centre is 50 - 12.8 + 4 = 41.2, inside pixel 41 on both axes. The
        // opposite corner must stay transparent.
        look.drawCornerResizer (g, 50, 50, over, dragging);
        // The centre of the dot nearest the corner: (w - 1.6d + d/2) with d = 8.
        EXPECT_NEAR (image.getPixelAt (41, 41).getAlpha(), alpha, 3) << over << dragging;
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
    }
}

TEST (ChromeLook, MenuSectionHeadersKeepTheInterfaceFace)
{
    // A bold of the embedded face would silently fall back to the system's default face, which
    // is far wider than the condensed one: the ink's extent tells them apart.
    ui::ChromeLookAndFeel look (accent);
    juce::Image image (juce::Image::ARGB, 240, 24, true);
    {
        // The block ends the Graphics before the pixels are read, so no drawing can still be
        // pending in it.
        juce::Graphics g (image);
        look.drawPopupMenuSectionHeader (g, {0, 0, 240, 24}, "FACTORY");
    }
    // These starting values make an image without ink end with right < left, which the assertion
    // below catches before a width is computed. The alpha threshold of 64 leaves out the faintest
    // antialiased edge pixels.
    int left = image.getWidth(), right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 64)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
    ASSERT_GE (right, left) << "no header drawn";
    // This is the advance width, while the scan measures ink from the first to the last column
    // inclusive, hence the + 1. The side bearings make the two differ slightly, which the
    // tolerance of 4 covers.
    const float condensed = qm::getUiFont (16.0f, 1).getStringWidthFloat ("FACTORY");
    EXPECT_NEAR ((float) (right - left + 1), condensed, 4.0f);
}

TEST (ShellPainting, ToolbarRowEndsInABlackLineAndTheStatusTextFades)
{
    FrameFixture f;
    f.content.setOpaque (true);
    // At width 1100 the toolbar row is 38 high, so row 37 is its last and row 19 its middle.
    // Column 700 falls in the status area, between the redo and meters buttons, where no button
    // covers the background.
    const auto image = f.shell->createComponentSnapshot ({0, 0, 1100, 38});
    EXPECT_EQ (image.getPixelAt (700, 37), juce::Colour (0xff000000));
    expectNear (image.getPixelAt (700, 19), juce::Colour (0xff222429).interpolatedWith (juce::Colour (0xff17181b), 0.5f), 3);
    EXPECT_GT (image.getPixelAt (700, 0).getBrightness(), image.getPixelAt (700, 2).getBrightness());
}
} // namespace qm::test
