/*
 * Draws finished pictures together into PNG files: panels at two widths, a sheet of animation
 * frames and a mock window page. writePreviews is the entry point; it indexes the pictures by name
 * and hands that map to composePanel, which paints one panel from back to front: plate, meter
 * glow, needle, controls. Panel measurements are in plate units, and one factor, width over
 * plateWidth, turns them into pixels. A picture that cannot be found by name is left out without
 * an error, while a failed write makes the returned result false.
 */
#include "Art.h"

#include "plugin/ui/analog/NeedleShape.h"
#include "products/qm11/QM11PanelGeometry.h"

// Composites of each panel as the plug-in shows it and a contact sheet of every filmstrip, for
// judging the pictures by eye.
namespace artgen
{
namespace
{
    // Gives the first match, or null when there is none. The pointer leads into the vector itself,
    // so it holds only while the vector stays unchanged.
    const Picture* find (const std::vector<Picture>& pictures, const juce::String& name)
    {
        for (const auto& p : pictures)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    void drawNeedle (juce::Graphics& g, const qm::plate::NeedleMeter& m, float position, float s)
    {
        // The needle meter's own geometry, so the previews show where the needle meets the scale.
        const auto needle = qm::analog::needleShape (m.pivot, m.angleOf (position), m.needleStart, m.needleLength,
                                                     m.needleWidth);
        g.saveState();
        // The scale goes on before the clip, so the clip and the shapes below all take plate
        // units. The saved state keeps both from reaching what the caller draws next.
        g.addTransform (juce::AffineTransform::scale (s));
        g.reduceClipRegion (m.bounds.toFloat().toNearestInt());
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        g.drawLine (needle.shadow, needle.shadowThickness);
        g.setColour (juce::Colour (0xff101010));
        g.fillPath (needle.body);
        g.restoreState();
    }

    juce::Rectangle<float> scaled (juce::Rectangle<float> r, float s)
    {
        // Position and size are rounded separately to whole pixels, which keeps edges sharp. At a
        // scale of 0.4, an x of 101 and a width of 51 become 40 and 20.
        return juce::Rectangle<int> (juce::roundToInt (r.getX() * s), juce::roundToInt (r.getY() * s),
                                     juce::roundToInt (r.getWidth() * s), juce::roundToInt (r.getHeight() * s))
            .toFloat();
    }
} // namespace

juce::Image composePanel (const Panel& panel, const std::map<juce::String, juce::Image>& pictures, int width,
                          bool withNeedle)
{
    const auto s = (float)width / (float)plateWidth;
    // The height follows the panel's own plate: at half of plateWidth, a plateHeight of 700 gives
    // 350 pixels.
    const auto height = juce::roundToInt ((float)panel.plateHeight * s);
    auto image = newImage (width, height, false);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (auto it = pictures.find (panel.plateImage); it != pictures.end())
        g.drawImage (it->second, juce::Rectangle<float> (0, 0, (float)width, (float)height),
                     juce::RectanglePlacement::stretchToFit);
    if (withNeedle)
    {
        // A touch of the meter lamps, as the running meter shows them.
        const auto win = scaled (panel.meter.bounds.toFloat(), s);
        // The gradient is radial: a quarter opaque at the middle of the window's bottom edge,
        // fading to nothing at a distance of the window's height.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x40ffb54a), win.getCentreX(), win.getBottom(),
                                                 juce::Colour (0x00ffb54a), win.getCentreX(), win.getY(), true));
        g.fillRect (win);
        drawNeedle (g, panel.meter, qm::plate::NeedleMeter::positionOf (0.0f), s);
    }
    // Controls come after the needle, so they cover it where they overlap. A control without a
    // picture is skipped together with its shading.
    for (const auto& c : panel.controls)
        if (auto it = pictures.find (c.image); it != pictures.end())
        {
            const auto dest = scaled (c.bounds, s);
            drawStripAt (g, it->second, c.frames, c.previewPosition, dest);
            if (c.image.contains ("_button_") && c.previewPosition > 0.5f)
            {
                // The push button sinks its lit face into the bank, as the widget paints it.
                const auto& area = qm::QM11PanelGeometry::buttonLitArea;
                // The lit area is given as fractions of the control, so the shading follows the
                // button at any panel width.
                const juce::Rectangle<float> lit (dest.getX() + dest.getWidth() * area.x,
                                                  dest.getY() + dest.getHeight() * area.y, dest.getWidth() * area.width,
                                                  dest.getHeight() * area.height);
                g.setColour (juce::Colours::black.withAlpha (0.3f));
                g.fillRect (lit);
                // Two fades make the sunken look: this one runs from the top edge to nothing at 45
                // percent of the height, the next from the left edge to nothing at 35 percent of
                // the width. They add up in the top left corner.
                g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), lit.getX(), lit.getY(),
                                                         juce::Colours::transparentBlack, lit.getX(),
                                                         lit.getY() + 0.45f * lit.getHeight(), false));
                g.fillRect (lit);
                g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), lit.getX(), lit.getY(),
                                                         juce::Colours::transparentBlack,
                                                         lit.getX() + 0.35f * lit.getWidth(), lit.getY(), false));
                g.fillRect (lit);
            }
        }
    return image;
}

bool writePreviews (const juce::File& folder, const std::vector<Picture>& pictures, const Fonts& fonts)
{
    if (!folder.createDirectory())
        return false;
    std::map<juce::String, juce::Image> byName;
    // A later picture of the same name replaces an earlier one. Copying a juce::Image shares its
    // pixels, so the map costs little memory.
    for (const auto& p : pictures)
        byName[p.name] = p.image;

    bool ok = true;
    for (const auto& panel : {qm11Panel(), qm33Panel()})
    {
        // The write stands to the left of the && so that it runs even after an earlier failure;
        // the other way round, one bad file would stop the rest from being written.
        ok = writePng (composePanel (panel, byName, 1100, true), folder.getChildFile (panel.id + "_preview.png")) && ok;
        // The largest editor, where every picture is shown one pixel per plate unit.
        ok = writePng (composePanel (panel, byName, plateWidth, true),
                       folder.getChildFile (panel.id + "_preview_1920.png")) &&
             ok;
    }

    // Contact sheet: one band per strip, frames left to right, wrapping.
    const int cell = 64, perRow = 23, labelWidth = 190, gap = 4;
    std::vector<const Picture*> strips;
    int rows = 0;
    for (const auto& p : pictures)
        if (p.frames > 1)
        {
            strips.push_back (&p);
            // Rounds up to whole rows: 46 frames take 2 rows of 23, and 47 take 3.
            rows += (p.frames + perRow - 1) / perRow;
        }
    const int sheetWidth = labelWidth + perRow * (cell + gap) + gap;
    // This height has to match the steps y takes in the loop below. A strip of three rows and one
    // of a single row need 4 * 68 + 2 * 6 + 4 = 288 pixels.
    auto sheet = newImage (sheetWidth, rows * (cell + gap) + (int) strips.size() * 6 + gap, false);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff6b6d70));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    int y = gap;
    for (const auto* p : strips)
    {
        drawTextAt (g, fonts.font (15, true), p->name, {(float)labelWidth * 0.5f, (float)y + cell * 0.5f},
                    juce::Colours::white);
        // The frames of a strip lie one below the other at equal height.
        const auto fh = p->image.getHeight() / p->frames;
        for (int k = 0; k < p->frames; ++k)
        {
            // Frame 50 lands in column 4 of row 2, at x = 190 + 4 + 4 * 68 = 466.
            const auto col = k % perRow, row = k / perRow;
            const juce::Rectangle<float> dest ((float)(labelWidth + gap + col * (cell + gap)),
                                               (float)(y + row * (cell + gap)), (float)cell, (float)cell);
            g.setColour (juce::Colour (0xff595b5e));
            g.fillRect (dest);
            g.drawImage (p->image.getClippedImage ({0, k * fh, p->image.getWidth(), fh}), dest,
                         juce::RectanglePlacement::centred);
        }
        y += ((p->frames + perRow - 1) / perRow) * (cell + gap) + 6;
    }
    ok = writePng (sheet, folder.getChildFile ("filmstrips.png")) && ok;

    // QM Harbor's pictures roughly as its window shows them: banner, thumbnails, tinted logo.
    if (const auto* banner = find (pictures, "banner.jpg"))
    {
        auto page = newImage (1000, 420, false);
        juce::Graphics pg (page);
        pg.fillAll (juce::Colour (0xfff6f5f2));
        pg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // A banner of 2000 by 320 drawn 160 high is 1000 wide, so its left edge falls at 0 on this
        // page.
        const auto bannerHeight = 160.0f, scaledWidth = 2000.0f * bannerHeight / 320.0f;
        pg.setColour (banner->image.getPixelAt (2, 160));
        pg.fillRect (0.0f, 0.0f, 1000.0f, bannerHeight);
        pg.drawImage (banner->image, {1000.0f - scaledWidth, 0, scaledWidth, bannerHeight},
                      juce::RectanglePlacement::stretchToFit);
        drawTextAt (pg, fonts.font (40, true), juce::CharPointer_UTF8 ("QM-33 \xc2\xb7 QM-11"), {150, 58},
                    juce::Colours::white, 0.03f);
        float x = 20;
        for (auto* name : {"thumb_qm11.png", "thumb_qm33.png"})
            if (const auto* thumb = find (pictures, name))
            {
                pg.drawImage (thumb->image, {x, 180, 160, 100}, juce::RectanglePlacement::fillDestination);
                // x moves on only after a thumbnail was drawn, so a missing one leaves no hole.
                x += 180;
            }
        auto silhouette = [&] (const char* name, juce::Rectangle<float> r, juce::Colour colour)
        {
            if (const auto* p = find (pictures, name))
            {
                const auto t = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                   .appliedTo (p->image.getBounds().toFloat(), r);
                juce::Graphics::ScopedSaveState save (pg);
                pg.setColour (colour);
                // The picture's alpha channel becomes the clip, so the fill shows only its shape,
                // in the given colour. The saved state lifts the clip again, or the next
                // silhouette would be cut by this one.
                pg.reduceClipRegion (p->image, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                                   .getTransformToFit (p->image.getBounds().toFloat(), t));
                pg.fillAll();
            }
        };
        for (auto [w, top] : {std::pair<float, float>{150.0f, 320.0f}, std::pair<float, float>{500.0f, 180.0f}})
        {
            // Offsets are measured on a logo 2000 units wide. At a width of 500 the factor is
            // 0.25, which puts the word 142.75 pixels below the top of the star.
            const auto s2 = w / 2000.0f, cx = w < 200 ? 110.0f : 700.0f;
            silhouette ("logo_star.png", {cx - w / 2, top, w, 502 * s2}, juce::Colour (0xff25262a));
            silhouette ("logo_word.png", {cx - w / 2, top + 571 * s2, w, 149 * s2}, juce::Colour (0xff25262a));
        }
        ok = writePng (page, folder.getChildFile ("harbor_preview.png")) && ok;
    }
    return ok;
}
} // namespace artgen
