/*
 * Paints the switch and lamp artwork as filmstrips and draws such strips back onto a panel. Each
 * strip builder renders one transparent image per state, from "off" to "on", and hands the list to
 * stackFrames, so the order in which frames are pushed is the order in which positions are read
 * back. Inside a frame the parts are painted back to front: shadows first, then metal or plastic,
 * then highlights and wear on top. Sizes are fractions of the frame, with a few fixed pixel widths
 * for thin edges. drawStripAt cuts a strip into equal rows from the top down and blends the two
 * frames nearest to a position from 0 to 1, so its frame count has to match the one used here.
 */
#include "Art.h"

// Lever toggles, the QM-11 push-button banks and the jewelled lamp.
namespace artgen
{
namespace
{
    // A near-neutral grey with one percent more blue, which keeps the metal slightly cool: 0.5
    // gives a blue of 0.505. Above about 0.99 the blue passes 1 and is limited by the colour
    // conversion.
    juce::Colour chrome (float v)
    {
        return juce::Colour::fromFloatRGBA (v, v, v * 1.01f, 1.0f);
    }

    // Builds the nut in three layers around c: a soft shadow of the whole hexagon, six shaded
    // flanks between r and 0.78 r, then a flat top that fills the rest. The three loops must use
    // the same corner angles, or gaps open between flanks and top.
    void fillHexNut (juce::Graphics& g, juce::Point<float> c, float r, bool warm)
    {
        juce::Path hex;
        for (int i = 0; i < 6; ++i)
        {
            // Corners fall at 30, 90, 150, 210, 270 and 330 degrees, so the nut has a corner at
            // top and bottom and flat sides at left and right.
            const auto a = degToRad (30.0f + 60.0f * (float)i);
            const juce::Point<float> p (c.x + r * std::cos (a), c.y + r * std::sin (a));
            if (i == 0)
                hex.startNewSubPath (p);
            else
                hex.lineTo (p);
        }
        hex.closeSubPath();
        softShadow (g, hex, juce::Colours::black.withAlpha (0.55f), r * 0.3f, {r * 0.12f, r * 0.18f});

        // Each flank of the nut faces its own way: shade the six chamfers by their direction.
        const auto light = lightDirection();
        for (int i = 0; i < 6; ++i)
        {
            // Flank i spans corner i to corner i + 1. The last one ends at 390 degrees, which is
            // corner 0 again, so the ring closes.
            const auto a0 = degToRad (30.0f + 60.0f * (float)i), a1 = degToRad (90.0f + 60.0f * (float)i);
            const auto mid = (a0 + a1) * 0.5f;
            // The normal leans outwards along the middle of the flank. As 0.6 and 0.8 already give
            // unit length, the lean is about 37 degrees from the viewer for each flank.
            const Vec3 n = Vec3{std::cos (mid) * 0.6f, std::sin (mid) * 0.6f, 0.8f}.normalised();
            const auto lit = std::max (0.0f, n.dot (light));
            // Squaring widens the contrast between flanks, and the constant keeps those turned
            // away from the lamp from going black. A cool nut with lit at 0.5 gets 0.16 + 0.75 *
            // 0.25, about 0.35.
            const auto v = (warm ? 0.2f : 0.16f) + 0.75f * std::pow (lit, 2.0f);
            juce::Path flank;
            flank.startNewSubPath (c.x + r * std::cos (a0), c.y + r * std::sin (a0));
            flank.lineTo (c.x + r * std::cos (a1), c.y + r * std::sin (a1));
            // The inner edge is walked back from a1 to a0. Taking it in the same direction as the
            // outer edge would cross the quad over itself.
            flank.lineTo (c.x + r * 0.78f * std::cos (a1), c.y + r * 0.78f * std::sin (a1));
            flank.lineTo (c.x + r * 0.78f * std::cos (a0), c.y + r * 0.78f * std::sin (a0));
            flank.closeSubPath();
            g.setColour (warm ? juce::Colour::fromFloatRGBA (v, v * 0.97f, v * 0.9f, 1.0f) : chrome (v));
            g.fillPath (flank);
        }
        juce::Path top;
        for (int i = 0; i < 6; ++i)
        {
            const auto a = degToRad (30.0f + 60.0f * (float)i);
            const juce::Point<float> p (c.x + r * 0.78f * std::cos (a), c.y + r * 0.78f * std::sin (a));
            if (i == 0)
                top.startNewSubPath (p);
            else
                top.lineTo (p);
        }
        top.closeSubPath();
        const auto base = warm ? juce::Colour (0xffb9b1a2) : juce::Colour (0xffa3a7ad);
        g.setGradientFill (
            juce::ColourGradient (base.brighter (0.5f), c.x - r, c.y - r, base.darker (0.7f), c.x + r, c.y + r, false));
        g.fillPath (top);
    }

    void drawBushing (juce::Graphics& g, juce::Point<float> c, float r)
    {
        // Threaded sleeve: rings of thread alternate lit and shaded, darker towards the lower right.
        g.setGradientFill (
            juce::ColourGradient (chrome (0.85f), c.x - r, c.y - r, chrome (0.2f), c.x + r, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        const int rings = 4;
        for (int i = 0; i < rings; ++i)
        {
            // Radii run 1, 0.86, 0.72 and 0.58 of r. More rings or a larger step would slip under
            // the hole, which is painted last and covers everything inside 0.5 r.
            const auto rr = r * (1.0f - 0.14f * (float)i);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.5f), c.x - rr, c.y - rr,
                                                     juce::Colours::black.withAlpha (0.5f), c.x + rr, c.y + rr, false));
            g.drawEllipse (c.x - rr + 0.5f, c.y - rr + 0.5f, 2 * rr - 1, 2 * rr - 1, std::max (0.6f, r * 0.05f));
        }
        const auto hole = r * 0.5f;
        // The gradient runs the opposite way to the sleeve's, dark at the upper left and lighter
        // at the lower right, which makes the disc read as a recess.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff050505), c.x - hole, c.y - hole,
                                                 juce::Colour (0xff3a3a3a), c.x + hole, c.y + hole, false));
        g.fillEllipse (c.x - hole, c.y - hole, 2 * hole, 2 * hole);
    }

    // Draws one lever position seen from straight above. u is the direction on the plate in which
    // the handle leans at position 1, and it has to be of unit length because lengths and widths
    // are scaled by it. Position 0 leans the other way and 0.5 stands upright with the bat end
    // over the centre.
    juce::Image drawLeverFrame (int size, juce::Point<float> u, float position, bool warm)
    {
        auto image = newImage (size, size, true);
        juce::Graphics g (image);
        const auto s = (float)size;
        const juce::Point<float> c (s * 0.5f, s * 0.5f);
        // A quarter turn of u. It has the same length as u, so the half widths below come out in
        // pixels.
        const juce::Point<float> v (-u.y, u.x); // across the handle

        fillHexNut (g, c, s * 0.25f, warm);
        drawBushing (g, c, s * 0.155f);

        // The handle tilts from 40 degrees towards "off" to 40 degrees towards "on".
        const auto alpha = degToRad (-40.0f + 80.0f * position);
        const auto length = s * 0.44f;
        // The lean is projected onto the plate: the sine gives the sideways reach and the cosine
        // the height above it. With size 100 and position 1 the handle is 44 long, so the tip sits
        // about 28 from the centre at a height of about 34.
        const auto tip = c + u * (length * std::sin (alpha));
        const auto height = length * std::cos (alpha);
        const auto endRadius = s * 0.08f;

        // Shadow on the plate: points high above it fall further to the lower right.
        {
            // The offset grows with height, so the shadow is longest when the handle stands
            // upright: at size 100 the tip is 44 high and its shadow lands about 14 right and 20
            // down. At either end of the throw that shrinks to about 11 and 16.
            const auto shadowTip = tip + juce::Point<float> (0.32f, 0.46f) * height;
            juce::Path sh;
            sh.addLineSegment ({c.translated (s * 0.02f, s * 0.03f), shadowTip}, s * 0.09f);
            sh.addEllipse (shadowTip.x - endRadius, shadowTip.y - endRadius, endRadius * 2, endRadius * 2);
            // The offset is left empty because the path already lies where the shadow falls; a
            // second offset would detach it from the sleeve.
            softShadow (g, sh, juce::Colours::black.withAlpha (0.42f), s * 0.05f, {});
        }

        // The shaft widens from the sleeve to the bat end.
        const auto shaftLength = tip.getDistanceFrom (c);
        // Upright, the tip lies on the centre, so the shaft has no visible length and its outline
        // collapses to a line. The bat end alone is drawn then.
        if (shaftLength > 0.5f)
        {
            // The shaft ends slightly narrower than the bat end, 0.92 of its radius, so the dome
            // painted later hides the square corners.
            const auto baseHalf = s * 0.042f, tipHalf = endRadius * 0.92f;
            juce::Path shaft;
            shaft.startNewSubPath (c + v * baseHalf);
            shaft.lineTo (tip + v * tipHalf);
            shaft.lineTo (tip - v * tipHalf);
            shaft.lineTo (c - v * baseHalf);
            shaft.closeSubPath();
            // Across the handle: the side facing the lamp carries the highlight.
            const auto lit = (v.x + v.y) < 0 ? v : -v;
            const auto a = tip + lit * tipHalf, b = tip - lit * tipHalf;
            // The colours are laid over the full width at the tip. The shaft is narrower at the
            // sleeve, so there it shows only the part from about 0.21 to 0.79 of the gradient.
            juce::ColourGradient grad (chrome (0.55f), a.x, a.y, chrome (0.3f), b.x, b.y, false);
            grad.addColour (0.18, chrome (0.98f));
            grad.addColour (0.32, chrome (0.8f));
            grad.addColour (0.62, chrome (0.22f));
            grad.addColour (0.85, chrome (0.12f));
            if (warm)
                for (int i = 0; i < grad.getNumColours(); ++i)
                    grad.setColour (i, grad.getColour (i).interpolatedWith (juce::Colour (0xffe8d8b8), 0.12f));
            g.setGradientFill (grad);
            g.fillPath (shaft);
            // Darker where the shaft leaves the sleeve.
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), c.x, c.y,
                                                     juce::Colours::transparentBlack, c.x + (tip.x - c.x) * 0.5f,
                                                     c.y + (tip.y - c.y) * 0.5f, false));
            g.fillPath (shaft);
        }

        // Rounded bat end, a polished dome seen end-on.
        {
            const auto r = endRadius;
            // The gradient starts up and left of the middle and is about 2.1 r long, while the
            // farthest rim point is only about 1.5 r away. The rim therefore ends near 0.73 of the
            // way, at a grey of about 0.32, and does not reach the darkest stop.
            juce::ColourGradient dome (juce::Colours::white, tip.x - r * 0.35f, tip.y - r * 0.4f, chrome (0.12f),
                                       tip.x + r * 1.1f, tip.y + r * 1.1f, true);
            dome.addColour (0.25, chrome (0.85f));
            dome.addColour (0.6, chrome (0.42f));
            // The stop is placed by its position and not by the order of the calls, so 0.45 lands
            // between the two greys above.
            if (warm)
                dome.addColour (0.45, juce::Colour (0xffc8bca6));
            g.setGradientFill (dome);
            g.fillEllipse (tip.x - r, tip.y - r, 2 * r, 2 * r);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.drawEllipse (tip.x - r, tip.y - r, 2 * r, 2 * r, std::max (0.5f, r * 0.06f));
        }
        return image;
    }
} // namespace

// Nine frames at positions 0, 0.125 and so on to 1 tilt the handle in steps of 10 degrees from -40
// to 40. Frame 4 is the upright one.
juce::Image drawLeverStrip (int size, juce::Point<float> onDirection, bool warm)
{
    std::vector<juce::Image> frames;
    for (int k = 0; k < 9; ++k)
        frames.push_back (drawLeverFrame (size, onDirection, (float)k / 8.0f, warm));
    return stackFrames (frames);
}

// Draws one module of a bank as two frames, unlit first and lit second. litArea gives the key as
// fractions of the image, while the housing fills the full height, so modules placed one above
// another form an unbroken rail.
juce::Image drawBankButton (int width, int height, juce::Rectangle<float> litArea, const juce::String& legend,
                            const Fonts& fonts, bool topOfBank, bool bottomOfBank)
{
    const auto w = (float)width, h = (float)height;
    const juce::Rectangle<float> face (w * litArea.getX(), h * litArea.getY(), w * litArea.getWidth(),
                                       h * litArea.getHeight());
    // The rails take their width from the key and not from the image, and whatever passes the
    // image edge is cut off. A key at x 0.25 with width 0.5 gets rails of 0.19, so the housing
    // runs from 0.06 to 0.94.
    const auto railWidth = face.getWidth() * 0.38f;
    const juce::Rectangle<float> housing (face.getX() - railWidth, 0, face.getWidth() + 2 * railWidth, h);

    std::vector<juce::Image> frames;
    for (int lit = 0; lit < 2; ++lit)
    {
        auto image = newImage (width, height, true);
        juce::Graphics g (image);

        // The bank's housing: black anodised rails either side of the key, cut at each module.
        juce::Path house;
        house.addRectangle (housing);
        softShadow (g, house, juce::Colours::black.withAlpha (0.45f), railWidth * 0.5f,
                    {railWidth * 0.25f, railWidth * 0.35f});
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2b2f), housing.getX(), 0,
                                                 juce::Colour (0xff0e0e10), housing.getRight(), 0, false));
        g.fillRect (housing);
        // Rails are lit on their left flank.
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.fillRect (housing.getX(), 0.0f, 1.2f, h);
        // The key gap is treated as a recess: this is the bright left edge of the right-hand rail,
        // and the dark line left of the key further down is the shaded edge of the other rail.
        g.fillRect (face.getRight() + 0.5f, 0.0f, 1.0f, h);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (housing.getRight() - 1.2f, 0.0f, 1.2f, h);
        g.fillRect (face.getX() - 1.5f, 0.0f, 1.5f, h);
        // The end modules alone get a horizontal edge. Drawing it on each module would put a line
        // across the rail at every joint.
        if (topOfBank)
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRect (housing.getX(), 0.0f, housing.getWidth(), 1.0f);
        }
        if (bottomOfBank)
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRect (housing.getX(), h - 1.0f, housing.getWidth(), 1.0f);
        }

        // The key: translucent plastic, lit from behind when selected.
        const auto corner = face.getWidth() * 0.09f;
        // The inset leaves a thin seam of dark housing around the key.
        const auto key = face.reduced (0.6f);
        if (lit == 0)
        {
            juce::ColourGradient cap (juce::Colour (0xffaba596), key.getX(), key.getY(), juce::Colour (0xff6c675d),
                                      key.getX(), key.getBottom(), false);
            g.setGradientFill (cap);
        }
        else
        {
            // The radius reaches from the centre to a corner, so full amber appears just at the
            // corners. On a 40 by 30 key the radius is 25, and the middle of the top edge lies at
            // 0.6, only a little past the yellow stop.
            juce::ColourGradient cap (juce::Colour (0xfffffcec), key.getCentreX(), key.getCentreY(),
                                      juce::Colour (0xffff9626), key.getX(), key.getY(), true);
            cap.addColour (0.5, juce::Colour (0xffffd47c));
            g.setGradientFill (cap);
        }
        g.fillRoundedRectangle (key, corner);

        // Bevel: the top edge catches the light, the bottom edge falls away.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (lit ? 0.35f : 0.4f), 0, key.getY(),
                                                 juce::Colours::transparentWhite, 0,
                                                 key.getY() + key.getHeight() * 0.2f, false));
        // Beyond its last stop a gradient keeps that colour, here transparent, so filling the
        // whole key changes only the top fifth and still follows the rounded corners. The bottom
        // shade works the same way.
        g.fillRoundedRectangle (key, corner);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0,
                                                 key.getBottom() - key.getHeight() * 0.18f,
                                                 juce::Colours::black.withAlpha (0.35f), 0, key.getBottom(), false));
        g.fillRoundedRectangle (key, corner);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawRoundedRectangle (key, corner, 0.8f);

        // The legend is printed on the key, so it shows lit and unlit.
        const auto ink = lit ? juce::Colour (0xff3a2208) : juce::Colour (0xff26231f);
        // Legends of three or more characters are set smaller so that they fit the key: on a face
        // 50 high they get 17, while one or two characters get 21.
        auto font = fonts.font (face.getHeight() * (legend.length() > 2 ? 0.34f : 0.42f), true);
        drawTextAt (g, font, legend, face.getCentre().translated (0, -face.getHeight() * 0.02f), ink.withAlpha (0.92f),
                    0.02f);

        if (lit)
        {
            // Light leaking onto the rails next to the key.
            juce::ColourGradient bleed (juce::Colour (0x90ffa040), face.getCentreX(), face.getCentreY(),
                                        juce::Colour (0x00ffb050), housing.getX(), face.getCentreY(), true);
            g.setGradientFill (bleed);
            // withWidth keeps the left edge and gives the left rail; withLeft keeps the right edge
            // and gives the right rail. The key itself is left out, so the glow does not tint the
            // legend.
            g.fillRect (housing.withWidth (face.getX() - housing.getX()));
            g.fillRect (housing.withLeft (face.getRight()));
        }
        addGrain (image, face.toNearestInt(), 0.03f, 401 + (uint64_t)lit);
        frames.push_back (image);
    }
    return stackFrames (frames);
}

// Renders the lamp off and then on. Halo and shadow are drawn as shapes, while bezel and jewel are
// worked out point by point in a disc of radius 0.84 of the half size.
juce::Image drawLampStrip (int size)
{
    std::vector<juce::Image> frames;
    const auto hw = (float)size * 0.5f;
    const juce::Point<float> c (hw, hw);
    for (int on = 0; on < 2; ++on)
    {
        auto image = newImage (size, size, true);
        {
            // The block ends the Graphics object before renderProcedural works on the same image.
            juce::Graphics g (image);
            if (on)
            {
                // The glow has to reach zero at the image edge or it would be cut off square.
                // Outside the bezel it begins with an alpha of about 23 out of 255.
                juce::ColourGradient halo (juce::Colour (0x90ff4020), c.x, c.y, juce::Colour (0x00ff3010), c.x + hw,
                                           c.y, true);
                halo.addColour (0.55, juce::Colour (0x40ff4020));
                g.setGradientFill (halo);
                g.fillEllipse (0, 0, (float)size, (float)size);
            }
            juce::Path ring;
            ring.addEllipse (c.x - 0.84f * hw, c.y - 0.84f * hw, 1.68f * hw, 1.68f * hw);
            softShadow (g, ring, juce::Colours::black.withAlpha (0.6f), hw * 0.12f, {hw * 0.06f, hw * 0.1f});
        }

        // Chrome bezel (a rounded ring) and the faceted jewel.
        Material bezel;
        bezel.albedo = {0.82f, 0.82f, 0.84f};
        bezel.ambient = 0.2f;
        bezel.diffuse = 0.35f;
        bezel.specular = 1.0f;
        bezel.shininess = 40.0f;
        bezel.metal = 0.8f;
        Material glass;
        glass.albedo = on ? Vec3{0.9f, 0.16f, 0.06f} : Vec3{0.30f, 0.035f, 0.03f};
        glass.ambient = 0.35f;
        glass.diffuse = 0.55f;
        glass.specular = 1.1f;
        glass.shininess = 80.0f;
        renderProcedural (
            image, image.getBounds(), 4,
            [&] (float x, float y) -> Rgba
            {
                // Coordinates run from -1 to 1 across the image, so the radii below hold for any
                // size.
                const auto px = (x - c.x) / hw, py = (y - c.y) / hw;
                const auto rho = std::sqrt (px * px + py * py);
                if (rho >= 0.84f)
                    return {};
                if (rho >= 0.6f)
                {
                    const auto t = (rho - 0.72f) / 0.12f; // -1 at the inner edge, +1 at the outer
                    // t stays between -1 and 1 here, so the tilt peaks at 1.25 radians, about 72
                    // degrees, inside the limits. A negative tilt leans the normal towards the
                    // centre, which gives the ring its rounded section.
                    const auto tilt = juce::jlimit (-1.3f, 1.3f, t * 1.25f);
                    const Vec3 n{px / rho * std::sin (tilt), py / rho * std::sin (tilt), std::cos (tilt)};
                    const auto col = shade (bezel, n.normalised(), {1, 0, 0});
                    return {std::min (1.0f, col.x), std::min (1.0f, col.y), std::min (1.0f, col.z), 1};
                }
                // Eight crown facets around a flat table.
                Vec3 n{0, 0, 1};
                float facetTone = 1.0f;
                if (rho > 0.3f)
                {
                    // Two rings of facets, the outer ring offset by half a facet.
                    const auto outerRing = rho > 0.46f;
                    const auto count = 8.0f;
                    // Facets are 45 degrees wide. The outer ring is turned by 22.5 degrees before
                    // counting and turned back in mid. For a point straight to the right at rho
                    // 0.5, phi is 22.5, the facet is 4 and mid comes out as 0, so the facet is
                    // centred on that direction.
                    const auto phi = std::atan2 (py, px) + (outerRing ? pi / count : 0.0f);
                    const auto facet = std::floor ((phi + pi) / (2 * pi / count));
                    const auto mid = -pi + (facet + 0.5f) * (2 * pi / count) - (outerRing ? pi / count : 0.0f);
                    const auto tilt = outerRing ? 0.75f : 0.4f;
                    n = Vec3{std::cos (mid) * tilt, std::sin (mid) * tilt, 0.8f}.normalised();
                    // Neighbouring facets alternate in tone. In the outer ring the facet facing
                    // left is split by the jump of atan2 into numbers 0 and 8; both are even, so
                    // the halves match. An odd facet count would show a seam there.
                    facetTone = (int)facet % 2 == 0 ? 1.12f : 0.86f;
                }
                auto col = shade (glass, n, {1, 0, 0}) * facetTone;
                if (on)
                {
                    // The bulb behind the jewel: a hot core fading to deep red at the rim.
                    const auto core = std::exp (-rho * rho * 9.0f);
                    // The sum can pass 1 and is limited on return. The core term falls quickly: 1
                    // at the centre, about 0.44 at rho 0.3 and 0.04 at the bezel.
                    col =
                        col + Vec3{0.55f, 0.12f, 0.04f} * ((1.0f - rho) * facetTone) + Vec3{0.45f, 0.45f, 0.3f} * core;
                }
                // A narrow dark band, 0.56 to 0.6, sets the glass apart from the bright bezel.
                const auto edge = rho > 0.56f ? 0.55f : 1.0f;
                return {std::min (1.0f, col.x * edge), std::min (1.0f, col.y * edge), std::min (1.0f, col.z * edge), 1};
            });
        frames.push_back (image);
    }
    return stackFrames (frames);
}

// Draws a strip at a position between its frames. With 9 frames and position 0.7, x is 5.6, so
// frame 5 is drawn solid and frame 6 over it at 0.6. An invalid strip or a frame count below 1
// draws nothing.
void drawStripAt (juce::Graphics& g, const juce::Image& strip, int frames, float position, juce::Rectangle<float> dest)
{
    if (!strip.isValid() || frames <= 0)
        return;
    // Whole-number division: the strip height has to be a multiple of the frame count, or each row
    // starts a little too high.
    const auto fh = strip.getHeight() / frames;
    const auto x = (float)(frames - 1) * juce::jlimit (0.0f, 1.0f, position);
    const auto b = juce::jlimit (0, frames - 1, (int)std::floor (x));
    auto drawFrame = [&] (int k, float opacity)
    {
        g.setOpacity (opacity);
        g.drawImage (strip.getClippedImage ({0, k * fh, strip.getWidth(), fh}), dest,
                     juce::RectanglePlacement::stretchToFit);
    };
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The lower frame goes down at full opacity. Fading it out while the next fades in would let
    // the panel show through halfway.
    drawFrame (b, 1.0f);
    const auto c = std::min (frames - 1, b + 1);
    // At the last frame c equals b and there is nothing to blend. A share of 0.02 or less is
    // skipped, which saves a second scaled draw when the control rests on a frame.
    if (c != b && x - (float)b > 0.02f)
        drawFrame (c, x - (float)b);
    // Later drawing by the caller starts opaque again, but the resampling quality set above stays
    // in force.
    g.setOpacity (1.0f);
}
} // namespace artgen
