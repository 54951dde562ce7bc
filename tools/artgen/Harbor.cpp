#include "Art.h"

// QM Harbor's pictures: the Plug-ins page banner, the product thumbnails (crops of the finished
// panels) and the two parts of the maker's logo.
namespace artgen
{
namespace
{
    const juce::Colour bannerDark (0xff16171a);
    const juce::Colour logoInk (0xff25262a);

    juce::Image crop (const juce::Image& source, juce::Rectangle<int> area, int width, int height)
    {
        auto out = newImage (width, height, false);
        juce::Graphics g (out);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source.getClippedImage (area), juce::Rectangle<float> (0, 0, (float)width, (float)height),
                     juce::RectanglePlacement::stretchToFit);
        return out;
    }

    juce::Image drawBanner (const juce::Image& qm11, const juce::Image& qm33)
    {
        auto banner = newImage (2000, 320, false);
        juce::Graphics g (banner);
        g.fillAll (bannerDark);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        // The two units lying on a dark bench, QM-11 resting across the front of QM-33.
        auto place = [&] (const juce::Image& panel, juce::Rectangle<float> r)
        {
            juce::Path outline;
            outline.addRectangle (r);
            softShadow (g, outline, juce::Colours::black.withAlpha (0.85f), 26, {10, 16});
            g.drawImage (panel, r, juce::RectanglePlacement::stretchToFit);
        };
        place (qm33, {930, -36, 1160, 1160.0f * (float)qm33.getHeight() / (float)qm33.getWidth()});
        place (qm11, {820, 196, 1160, 1160.0f * (float)qm11.getHeight() / (float)qm11.getWidth()});

        // Fade to the flat colour on the left, where the page prints its titles.
        juce::ColourGradient fade (bannerDark, 760, 0, bannerDark.withAlpha (0.0f), 1420, 0, false);
        fade.addColour (0.35, bannerDark.withAlpha (0.82f));
        g.setGradientFill (fade);
        g.fillRect (760, 0, 700, 320);
        g.setColour (bannerDark);
        g.fillRect (0, 0, 760, 320);

        // A little warm light on the bench and a vignette at top and bottom.
        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0x22e3a344), 1500, 320, juce::Colour (0x00e3a344), 1500, 120, false));
        g.fillRect (760, 0, 1240, 320);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0, 0,
                                                 juce::Colours::transparentBlack, 0, 60, false));
        g.fillRect (760, 0, 1240, 60);
        return banner;
    }

    juce::Image drawStar()
    {
        auto image = newImage (2004, 510, true);
        juce::Graphics g (image);
        const juce::Point<float> c (1002.5f, 255.0f); // the middle of column 1002
        g.setColour (logoInk);

        // A four-point compass star: long vertical points, shorter horizontal ones, small diagonals.
        auto star = [&] (float vertical, float horizontal, float waist)
        {
            juce::Path p;
            p.startNewSubPath (c.x, c.y - vertical);
            p.lineTo (c.x + waist, c.y - waist);
            p.lineTo (c.x + horizontal, c.y);
            p.lineTo (c.x + waist, c.y + waist);
            p.lineTo (c.x, c.y + vertical);
            p.lineTo (c.x - waist, c.y + waist);
            p.lineTo (c.x - horizontal, c.y);
            p.lineTo (c.x - waist, c.y - waist);
            p.closeSubPath();
            return p;
        };
        g.fillPath (star (250.0f, 205.0f, 34.0f));
        auto diagonal = star (118.0f, 118.0f, 20.0f);
        diagonal.applyTransform (juce::AffineTransform::rotation (pi / 4.0f, c.x, c.y));
        g.fillPath (diagonal);

        // Ring through the points, broken where the points cross it.
        juce::Path ring;
        ring.addEllipse (c.x - 150, c.y - 150, 300, 300);
        g.strokePath (ring, juce::PathStrokeType (12.0f));

        // Horizon rules either side, tapering outwards.
        for (int side = -1; side <= 1; side += 2)
        {
            juce::Path rule;
            const auto inner = c.x + (float)side * 238.0f, outer = c.x + (float)side * 990.0f;
            rule.startNewSubPath (inner, c.y - 6.0f);
            rule.lineTo (outer, c.y - 1.0f);
            rule.lineTo (outer, c.y + 1.0f);
            rule.lineTo (inner, c.y + 6.0f);
            rule.closeSubPath();
            g.fillPath (rule);
        }
        return image;
    }

    juce::Image drawWordMark (const Fonts& fonts)
    {
        auto image = newImage (2004, 157, true);
        juce::Graphics g (image);
        const juce::String word ("QUILLMERE");

        // Size the capitals to the canvas height, then open the spacing to a wide, even measure.
        auto measure = [&] (float height, float kerning)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (fonts.font (height, true).withExtraKerningFactor (kerning), word, 0, 0);
            return glyphs.getBoundingBox (0, -1, true);
        };
        auto height = 200.0f;
        height *= 149.0f / measure (height, 0).getHeight();
        auto kerning = 0.0f;
        for (int i = 0; i < 6; ++i)
        {
            const auto w = measure (height, kerning).getWidth();
            kerning += (1560.0f - w) / (height * (float)(word.length() - 1));
        }
        drawTextAt (g, fonts.font (height, true), word, {1002.0f, 78.5f}, logoInk, kerning);
        return image;
    }
} // namespace

std::vector<Picture> drawHarbor (const Fonts& fonts, const juce::Image& qm11, const juce::Image& qm33)
{
    std::vector<Picture> out;
    out.push_back ({"banner.jpg", "harbor", drawBanner (qm11, qm33), 1});

    // Thumbnails: the meter and its neighbours, cropped 16:10 from the full-height panel.
    const auto qm11Height = qm11.getHeight();
    const auto qm11Width = juce::roundToInt ((float)qm11Height * 1.6f);
    const auto qm11Centre = juce::roundToInt (1440.0f * (float)qm11.getWidth() / 1920.0f);
    out.push_back (
        {"thumb_qm11.png", "harbor", crop (qm11, {qm11Centre - qm11Width / 2, 0, qm11Width, qm11Height}, 320, 200), 1});
    const auto qm33Height = qm33.getHeight();
    const auto qm33Width = juce::roundToInt ((float)qm33Height * 1.6f);
    const auto qm33Centre = juce::roundToInt (960.0f * (float)qm33.getWidth() / 1920.0f);
    out.push_back (
        {"thumb_qm33.png", "harbor", crop (qm33, {qm33Centre - qm33Width / 2, 0, qm33Width, qm33Height}, 320, 200), 1});

    out.push_back ({"logo_star.png", "harbor", drawStar(), 1});
    out.push_back ({"logo_word.png", "harbor", drawWordMark (fonts), 1});
    return out;
}
} // namespace artgen
