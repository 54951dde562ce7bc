/*
 * Turns the panel geometry and parameter records into plate images, control strips and the layout
 * that places the strips on the plates. A Panel is built first and handed to the plate painter,
 * which needs its height and meter; the control pictures are then appended after the plate. Scales
 * and control placement both read the same geometry, and attack and release marks use the same
 * value-to-position step as the preview pointers. Each plate is painted back to front, from
 * surface texture through print and meter to wear, edges and grain, so the order of calls decides
 * what covers what.
 */
#include "Art.h"

#include "products/qm11/QM11PanelGeometry.h"
#include "products/qm33/QM33PanelGeometry.h"

#include <algorithm>

// The two front-panel plates with their printed scales and legends, and the list of control
// pictures each panel places over its plate.
namespace artgen
{
namespace
{
    using qm::QM11Params;
    using qm::QM33Params;
    using QM11 = qm::QM11PanelGeometry;
    using QM33 = qm::QM33PanelGeometry;

    /** Where a knob points for a value of its parameter. */
    float knobPosition (const qm::plate::Knob& knob, const qm::FloatParameterRecord& parameter, float value)
    {
        // The parameter's range does the mapping to 0..1, including any skew it has, and a
        // reversed knob is mirrored: 0.25 becomes 0.75. Printed attack and release marks and the
        // preview pointers both come through here, so a change moves them together.
        const auto position = parameter.range().convertTo0to1 (value);
        return knob.reversed ? 1.0f - position : position;
    }

    float attackPosition (float us)
    {
        return knobPosition (QM11::attack, QM11Params::attack, us);
    }
    float releasePosition (float ms)
    {
        return knobPosition (QM11::release, QM11Params::release, ms);
    }

    // ---------------------------------------------------------------------------------------------
    // Plate surfaces

    void brushedPlate (juce::Image& plate, juce::Colour base, float brush, uint64_t seed)
    {
        {
            juce::Graphics g (plate);
            g.fillAll (base);
        }
        addBrushing (plate, plate.getBounds(), brush, seed);
    }

    // Two overlays, both scaled by strength. The first is a radial white glow centred outside the
    // area: for one 1000 wide and 300 high at the origin the centre is (180, -120), and the glow
    // has faded out at the distance of (750, 300). The second is a straight shade that deepens
    // towards the bottom right corner.
    void lightFalloff (juce::Graphics& g, juce::Rectangle<float> area, float strength)
    {
        // The studio lamp sits above and left of the unit.
        juce::ColourGradient lit (juce::Colours::white.withAlpha (0.16f * strength),
                                  area.getX() + area.getWidth() * 0.18f, area.getY() - area.getHeight() * 0.4f,
                                  juce::Colours::transparentWhite, area.getX() + area.getWidth() * 0.75f,
                                  area.getBottom(), true);
        g.setGradientFill (lit);
        g.fillRect (area);
        juce::ColourGradient shade (juce::Colours::transparentBlack, area.getX() + area.getWidth() * 0.3f, area.getY(),
                                    juce::Colours::black.withAlpha (0.22f * strength), area.getRight(),
                                    area.getBottom(), false);
        g.setGradientFill (shade);
        g.fillRect (area);
    }

    void smudges (juce::Image& plate, float amount, uint64_t seed)
    {
        juce::Image::BitmapData data (plate, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < plate.getHeight(); ++y)
            for (int x = 0; x < plate.getWidth(); ++x)
            {
                // Broad blotches, 160 by 90 pixels to a noise cell, carry 70 percent of the sum
                // and finer ones of 23 pixels the rest. The offset seed keeps the two layers from
                // being the same pattern at two sizes.
                const auto n = valueNoise2 ((float)x / 160.0f, (float)y / 90.0f, seed) * 0.7f +
                               valueNoise2 ((float)x / 23.0f, (float)y / 23.0f, seed + 9) * 0.3f;
                const auto f = 1.0f + amount * n;
                auto c = data.getPixelColour (x, y);
                // Clamped before the narrowing cast: with f at 1.035 a value of 200 becomes 207,
                // but 250 would become 259 and wrap round to 3 in eight bits.
                auto s = [f] (juce::uint8 v) { return (juce::uint8)juce::jlimit (0, 255, (int)std::lround (v * f)); };
                data.setPixelColour (x, y, juce::Colour (s (c.getRed()), s (c.getGreen()), s (c.getBlue())));
            }
    }

    /** Handling marks: fine scratches and dust that catch the light. */
    void wear (juce::Graphics& g, juce::Rectangle<float> area, int scratches, int specks, uint64_t seed)
    {
        // One generator feeds every mark in turn, so adding or dropping a single draw changes the
        // marks after it, and a change in the number of scratches moves the specks too.
        Rng rng (seed);
        for (int i = 0; i < scratches; ++i)
        {
            const juce::Point<float> a (area.getX() + rng.uniform() * area.getWidth(),
                                        area.getY() + rng.uniform() * area.getHeight());
            const auto angle = rng.signedUniform() * 0.5f + (rng.uniform() < 0.3f ? pi * 0.5f : 0.0f);
            const auto length = 15.0f + rng.uniform() * 110.0f;
            const auto b = a + juce::Point<float> (std::cos (angle), std::sin (angle)) * length;
            g.setColour (juce::Colours::white.withAlpha (0.025f + rng.uniform() * 0.05f));
            g.drawLine ({a, b}, 0.5f + rng.uniform() * 0.5f);
        }
        for (int i = 0; i < specks; ++i)
        {
            const auto r = 0.3f + rng.uniform() * 0.8f;
            const juce::Point<float> c (area.getX() + rng.uniform() * area.getWidth(),
                                        area.getY() + rng.uniform() * area.getHeight());
            g.setColour ((rng.uniform() < 0.6f ? juce::Colours::white : juce::Colours::black)
                             .withAlpha (0.08f + rng.uniform() * 0.12f));
            g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        }
    }

    void plateEdges (juce::Graphics& g, juce::Rectangle<float> r, float corner)
    {
        // A thin light line all round, then a dark one inside it that runs from clear at the top
        // to 55 percent at the bottom, so the lower edge looks turned away from the lamp. Both
        // gradient points have x at 0, which makes the fade purely vertical.
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.drawRoundedRectangle (r.reduced (1.0f), corner, 1.4f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0, r.getY(),
                                                 juce::Colours::black.withAlpha (0.55f), 0, r.getBottom(), false));
        g.drawRoundedRectangle (r.reduced (2.2f), corner, 2.0f);
    }

    /** Background outside a rounded plate (the rack behind it). */
    void clipOutsideCorners (juce::Image& plate, float corner, juce::Colour rack)
    {
        // Assigning a juce::Image only shares its pixels, so a true copy is needed: without it the
        // fill below would wipe out the picture that is drawn back inside the rounded shape.
        juce::Image copy = plate.createCopy();
        juce::Graphics g (plate);
        g.fillAll (rack);
        juce::Path shape;
        shape.addRoundedRectangle (plate.getBounds().toFloat().reduced (0.5f), corner);
        g.reduceClipRegion (shape);
        g.drawImageAt (copy, 0, 0);
    }

    // ---------------------------------------------------------------------------------------------
    // Scales

    struct ScaleStyle
    {
        float arcRadius = 0; // 0: no arc
        // Distances from the centre in plate pixels. Ticks start at tickInner and end at tickOuter
        // when the mark has a label, at minorOuter when it has none.
        float tickInner = 0, tickOuter = 0, minorOuter = 0;
        float labelRadius = 0;
        float labelHeight = 12;
        float tickWidth = 1.4f;
        juce::Colour ink;
    };

    void drawScaleAround (juce::Graphics& g, const Fonts& fonts, juce::Point<float> c, float startDeg, float sweepDeg,
                          const std::vector<ScaleMark>& marks, const ScaleStyle& st)
    {
        // Angles run clockwise from straight up, as JUCE's arcs do, and a mark's position is a
        // fraction of the sweep: from -150 degrees over 300, position 0.5 lands at 0, the top.
        const auto a0 = degToRad (startDeg), a1 = degToRad (startDeg + sweepDeg);
        g.setColour (st.ink);
        if (st.arcRadius > 0)
        {
            juce::Path arc;
            arc.addCentredArc (c.x, c.y, st.arcRadius, st.arcRadius, 0, a0, a1, true);
            g.strokePath (arc, juce::PathStrokeType (st.tickWidth * 0.8f));
        }
        const auto font = fonts.font (st.labelHeight, true);
        for (const auto& m : marks)
        {
            const auto a = a0 + (a1 - a0) * m.position;
            // There is no separate flag for major marks; an empty label is what makes a tick
            // short, thin and unnumbered.
            const auto major = m.label.isNotEmpty();
            const auto outer = major ? st.tickOuter : st.minorOuter;
            g.setColour (st.ink);
            g.drawLine (juce::Line<float> (polar (c, st.tickInner, a), polar (c, outer, a)),
                        major ? st.tickWidth : st.tickWidth * 0.7f);
            if (major)
                printText (g, font, m.label, polar (c, st.labelRadius, a), st.ink, 0.02f);
        }
    }

    /** A knob's printed scale around its centre, over its sweep. */
    void drawKnobScale (juce::Graphics& g, const Fonts& fonts, const qm::plate::Knob& knob,
                        const std::vector<ScaleMark>& marks, const ScaleStyle& style)
    {
        drawScaleAround (g, fonts, knob.bounds.centre(), knob.sweep.startDegrees, knob.sweep.sweepDegrees, marks,
                         style);
    }

    /** Ticks every minorStep over a parameter's linear range, numbered every majorStep. */
    std::vector<ScaleMark> linearMarks (const qm::FloatParameterRecord& parameter, float majorStep, float minorStep,
                                        bool signedLabels)
    {
        // Steps are counted as whole numbers and each value is worked out from its index, so
        // rounding errors do not pile up. For 0 to 100 with steps of 50 and 10, n is 10 and every
        // is 5, which labels 0, 50 and 100 and leaves eight plain ticks.
        const auto start = parameter.start, end = parameter.end;
        std::vector<ScaleMark> marks;
        const auto n = (int)std::lround ((end - start) / minorStep);
        // Used as a divisor below, so majorStep must not round to less than one minorStep; it
        // should be a whole multiple of it, or the numbered ticks stray from the intended spacing.
        const auto every = (int)std::lround (majorStep / minorStep);
        for (int i = 0; i <= n; ++i)
        {
            const auto v = start + (float)i * minorStep;
            juce::String label;
            if (i % every == 0)
            {
                const auto iv = (int)std::lround (v);
                // Only values above zero gain a plus; juce::String writes the minus of negative
                // ones itself and zero stays bare.
                label = (signedLabels && iv > 0 ? "+" : "") + juce::String (iv);
            }
            // The position is a plain proportion and ignores any skew or reversal, so parameters
            // or knobs that have either need knobPosition instead, as attack and release do.
            marks.push_back ({(v - start) / (end - start), label});
        }
        return marks;
    }

    // ---------------------------------------------------------------------------------------------
    // Meter windows

    struct MeterLook
    {
        // Both plate painters fill this by position in a brace list, so the order of the fields
        // matters: swapping two floats would still compile. Sizes are in plate pixels, and warm
        // selects the pale bezel over the near-black one.
        juce::Colour face, ink, red;
        float bezelWidth, bezelCorner, faceCorner;
        bool warm;
        float labelHeight;
    };

    // g must be drawing into plate: the frame, card and print go through g, while the closing
    // grain is added to the image itself. The pivot and angles come from the panel's NeedleMeter,
    // so the printed scale follows the geometry.
    void drawMeter (juce::Graphics& g, juce::Image& plate, const Fonts& fonts, const qm::plate::NeedleMeter& m,
                    const MeterLook& look)
    {
        const auto win = m.bounds.toFloat();
        const auto outer = win.expanded (look.bezelWidth);

        // The bezel stands proud of the plate: shadow, then a moulded frame lit from the top left.
        juce::Path bezel;
        bezel.addRoundedRectangle (outer, look.bezelCorner);
        softShadow (g, bezel, juce::Colours::black.withAlpha (0.6f), look.bezelWidth * 0.9f,
                    {look.bezelWidth * 0.3f, look.bezelWidth * 0.45f});
        const auto bezelBase = look.warm ? juce::Colour (0xff8c8273) : juce::Colour (0xff1a1b1e);
        g.setGradientFill (juce::ColourGradient (bezelBase.brighter (look.warm ? 0.9f : 0.6f), outer.getX(),
                                                 outer.getY(), bezelBase.darker (0.8f), outer.getRight(),
                                                 outer.getBottom(), false));
        g.fillPath (bezel);
        // A polished lip around the glass.
        const auto lip = win.expanded (look.bezelWidth * 0.45f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (look.warm ? 0.85f : 0.55f), lip.getX(),
                                                 lip.getY(), juce::Colours::black.withAlpha (0.7f), lip.getRight(),
                                                 lip.getBottom(), false));
        g.drawRoundedRectangle (lip, look.bezelCorner * 0.6f, look.bezelWidth * 0.25f);

        // The face: printed card.
        juce::Path facePath;
        facePath.addRoundedRectangle (win, look.faceCorner);
        g.setColour (look.face);
        g.fillPath (facePath);
        {
            // Keeps the clip to this block. Everything drawn up to the grain is cut to the rounded
            // card, which lets the fills and the reflection below overshoot the window freely.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (facePath);

            const auto tip = m.tipRadius();
            // All radii are fractions of the needle's tip radius: for a tip of 200 the ticks start
            // at 172 and end at 190 or 183, with the numbers placed at 207, just beyond the tip.
            const auto inner = tip * 0.86f, majorOuter = tip * 0.95f, minorOuter = tip * 0.915f;
            const auto labelR = tip * 1.035f;

            // Red zone above 0 dB, inside the tick band.
            const auto a0 = m.angleOf (qm::plate::NeedleMeter::positionOf (0.0f)), a3 = m.angleOf (1.0f);
            // The stroke is centred 0.022 of the tip beyond the main arc and is 0.044 wide, so the
            // band reaches from the arc at 0.86 to 0.904, inside the tick length. Butt ends stop
            // it exactly at 0 dB and at the end of the scale.
            juce::Path red;
            red.addCentredArc (m.pivot.x, m.pivot.y, inner + tip * 0.022f, inner + tip * 0.022f, 0, a0, a3, true);
            g.setColour (look.red);
            g.strokePath (
                red, juce::PathStrokeType (tip * 0.044f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

            // Main arc across the whole swing of the scale, black up to 0 dB.
            juce::Path arc;
            arc.addCentredArc (m.pivot.x, m.pivot.y, inner, inner, 0,
                               m.angleOf (qm::plate::NeedleMeter::positionOf (-20.0f)), a0, true);
            g.setColour (look.ink);
            g.strokePath (arc, juce::PathStrokeType (tip * 0.01f));
            juce::Path arcRed;
            arcRed.addCentredArc (m.pivot.x, m.pivot.y, inner, inner, 0, a0, a3, true);
            g.setColour (look.red);
            g.strokePath (arcRed, juce::PathStrokeType (tip * 0.01f));

            struct Mark
            {
                float db;
                const char* label;
            };
            // The db value places the mark through positionOf, the same mapping that bounds the
            // red zone, while the label is only the printed magnitude: -3 and 3 both print as 3
            // and the colour tells them apart.
            const Mark majors[] = {{-20, "20"}, {-10, "10"}, {-7, "7"}, {-5, "5"}, {-3, "3"}, {-2, "2"},
                                   {-1, "1"},   {0, "0"},    {1, "1"},  {2, "2"},  {3, "3"}};
            const float minors[] = {-15, -9, -8, -6, -4, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f};
            const auto font = fonts.font (look.labelHeight, true);
            for (const auto& mk : majors)
            {
                const auto a = m.angleOf (qm::plate::NeedleMeter::positionOf (mk.db));
                const auto colour = mk.db > 0 ? look.red : look.ink;
                g.setColour (colour);
                g.drawLine (juce::Line<float> (polar (m.pivot, inner, a), polar (m.pivot, majorOuter, a)),
                            tip * 0.012f);
                drawTextAt (g, font, mk.label, polar (m.pivot, labelR, a), colour, 0.0f);
            }
            for (auto db : minors)
            {
                const auto a = m.angleOf (qm::plate::NeedleMeter::positionOf (db));
                g.setColour (db > 0 ? look.red : look.ink);
                g.drawLine (juce::Line<float> (polar (m.pivot, inner, a), polar (m.pivot, minorOuter, a)),
                            tip * 0.008f);
            }
            // Signs at the two ends, the unit in the middle.
            const auto signFont = fonts.font (look.labelHeight * 1.1f, true);
            // angleOf takes a scale position, not decibels, so 0 and 1 here are the two ends of
            // the swing. The signs are moved outwards by 0.9 of the label height to clear the end
            // numbers.
            drawTextAt (g, signFont, "-",
                        polar (m.pivot, labelR, m.angleOf (0.0f)).translated (-look.labelHeight * 0.9f, 0), look.ink);
            drawTextAt (g, signFont, "+",
                        polar (m.pivot, labelR, m.angleOf (1.0f)).translated (look.labelHeight * 0.9f, 0), look.red);
            drawTextAt (g, fonts.font (look.labelHeight * 1.9f, true), "VU", polar (m.pivot, tip * 0.62f, 0.0f),
                        look.ink.withAlpha (0.9f), 0.08f);
            drawTextAt (g, fonts.font (look.labelHeight * 0.62f, false), "QUILLMERE",
                        {win.getRight() - win.getWidth() * 0.14f, win.getBottom() - look.labelHeight * 0.7f},
                        look.ink.withAlpha (0.7f), 0.25f);

            // Behind the glass: the bezel's inner shadow at the top and left, and one broad reflection.
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.5f), 0, win.getY(),
                                                     juce::Colours::transparentBlack, 0,
                                                     win.getY() + win.getHeight() * 0.16f, false));
            // A gradient keeps its end colour beyond its last point, so filling the whole window
            // darkens only the top 16 percent; the next fill does the same for the left 6 percent.
            g.fillRect (win);
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.3f), win.getX(), 0,
                                                     juce::Colours::transparentBlack,
                                                     win.getX() + win.getWidth() * 0.06f, 0, false));
            g.fillRect (win);
            // A slanted band, 37 percent of the window wide at the top and 32 at the bottom. Its
            // lower left corner lies a fifth of the width outside the window and is cut off by the
            // clip.
            juce::Path sheen;
            sheen.startNewSubPath (win.getX() + win.getWidth() * 0.05f, win.getY());
            sheen.lineTo (win.getX() + win.getWidth() * 0.42f, win.getY());
            sheen.lineTo (win.getX() + win.getWidth() * 0.12f, win.getBottom());
            sheen.lineTo (win.getX() - win.getWidth() * 0.2f, win.getBottom());
            sheen.closeSubPath();
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.16f), win.getX(), win.getY(),
                                                     juce::Colours::white.withAlpha (0.02f),
                                                     win.getX() + win.getWidth() * 0.3f, win.getBottom(), false));
            g.fillPath (sheen);
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.drawLine (win.getX() + win.getWidth() * 0.5f, win.getY() + 3, win.getRight() - 4, win.getY() + 3, 1.5f);
        }
        addGrain (plate, win.toNearestInt(), 0.025f, 903);
    }

    void engravedRule (juce::Graphics& g, juce::Line<float> line, bool dark)
    {
        // The cut is a dark line and a light one shifted a pixel down and right, as if lit from
        // the top left. On a dark plate the shadow is strong and the highlight faint, 0.55 against
        // 0.12; otherwise both use 0.35.
        g.setColour (juce::Colours::black.withAlpha (dark ? 0.55f : 0.35f));
        g.drawLine (line, 1.3f);
        g.setColour (juce::Colours::white.withAlpha (dark ? 0.12f : 0.35f));
        g.drawLine (juce::Line<float> (line.getStart().translated (1, 1), line.getEnd().translated (1, 1)), 1.0f);
    }

    void engravedBox (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool dark)
    {
        g.setColour (juce::Colours::black.withAlpha (dark ? 0.55f : 0.35f));
        g.drawRoundedRectangle (r, corner, 1.3f);
        g.setColour (juce::Colours::white.withAlpha (dark ? 0.12f : 0.35f));
        g.drawRoundedRectangle (r.translated (1, 1), corner, 1.0f);
    }

    // ---------------------------------------------------------------------------------------------
    // QM-11

    juce::Image drawQm11Plate (const Fonts& fonts, const Panel& panel)
    {
        auto plate = newImage (plateWidth, panel.plateHeight, false);
        brushedPlate (plate, juce::Colour (0xff2e3034), 0.10f, 1101);
        smudges (plate, 0.035f, 1102);
        juce::Graphics g (plate);
        const auto area = plate.getBounds().toFloat();
        // The lamp comes before the printing here, so the ink keeps its full colour across the
        // plate. On QM-33 it comes after the name band, which is therefore lit as well.
        lightFalloff (g, area, 1.0f);

        const auto ink = juce::Colour (0xffe9e5da);
        const auto accent = juce::Colour (0xffe8913f);
        const auto heading = fonts.font (19.0f, true);
        const auto small = fonts.font (13.0f, true);

        // Group rules.
        engravedRule (g, {846, 40, 846, 314}, true);
        engravedRule (g, {1110, 40, 1110, 314}, true);
        engravedRule (g, {1762, 40, 1762, 314}, true);
        engravedBox (g, {1138, 36, 128, 262}, 6, true);
        engravedBox (g, {1614, 36, 128, 262}, 6, true);

        // Input and output: dB either side of unity, 10 dB a step.
        ScaleStyle big;
        big.arcRadius = 92;
        big.tickInner = 92;
        big.tickOuter = 106;
        big.minorOuter = 100;
        big.labelRadius = 120;
        big.labelHeight = 17;
        big.tickWidth = 1.8f;
        big.ink = ink;
        drawKnobScale (g, fonts, QM11::input, linearMarks (QM11Params::input, 10, 5, true), big);
        drawKnobScale (g, fonts, QM11::output, linearMarks (QM11Params::output, 10, 5, true), big);
        // Captions, rules and boxes sit at fixed plate pixels, while the scales take their centres
        // from the geometry. Moving a knob there carries its scale along but not its caption,
        // which has to be moved by hand here.
        printText (g, heading, "INPUT", {292, 318}, ink, 0.18f);
        printText (g, heading, "OUTPUT", {690, 318}, ink, 0.18f);

        // Attack and release run backwards: clockwise is faster.
        ScaleStyle smallScale;
        smallScale.arcRadius = 43;
        smallScale.tickInner = 43;
        smallScale.tickOuter = 51;
        smallScale.minorOuter = 48;
        smallScale.labelRadius = 60;
        smallScale.labelHeight = 12.5f;
        smallScale.tickWidth = 1.4f;
        smallScale.ink = ink;
        // These marks are listed by value and not by even steps, and each is placed by the knob's
        // own mapping. Order within a list has no effect on the placing, but a value outside the
        // parameter's range has no place on the sweep.
        std::vector<ScaleMark> attack, release;
        for (auto v : {800.0f, 400.0f, 200.0f, 100.0f, 50.0f, 30.0f, 20.0f})
            attack.push_back ({attackPosition (v), juce::String ((int)v)});
        for (auto v : {600.0f, 300.0f, 150.0f, 70.0f, 40.0f})
            attack.push_back ({attackPosition (v), {}});
        for (auto v : {1100.0f, 600.0f, 300.0f, 200.0f, 100.0f, 50.0f})
            release.push_back ({releasePosition (v), juce::String ((int)v)});
        for (auto v : {800.0f, 400.0f, 250.0f, 150.0f, 75.0f})
            release.push_back ({releasePosition (v), {}});
        drawKnobScale (g, fonts, QM11::attack, attack, smallScale);
        drawKnobScale (g, fonts, QM11::release, release, smallScale);
        printText (g, heading, "ATTACK", {896, 96}, ink, 0.16f);
        // The bytes are UTF-8 and need CharPointer_UTF8, because juce::String reads a plain char
        // pointer as ASCII.
        printText (g, small, juce::CharPointer_UTF8 ("\xc2\xb5s"), {896, 118}, ink.withAlpha (0.8f), 0.1f);
        printText (g, heading, "RELEASE", {896, 244}, ink, 0.16f);
        printText (g, small, "ms", {896, 266}, ink.withAlpha (0.8f), 0.1f);
        printText (g, small, "FAST", {1066, 312}, ink.withAlpha (0.75f), 0.2f);
        printText (g, small, "SLOW", {934, 312}, ink.withAlpha (0.75f), 0.2f);

        // Mix: percent of the processed signal.
        ScaleStyle mix = smallScale;
        // Copying smallScale saves only the ink: every other field is set again here, with a
        // radius of 0 leaving out the arc.
        mix.arcRadius = 0;
        mix.tickInner = 31;
        mix.tickOuter = 37;
        mix.minorOuter = 35;
        mix.labelRadius = 45;
        mix.labelHeight = 11.5f;
        mix.tickWidth = 1.2f;
        drawKnobScale (g, fonts, QM11::mix, linearMarks (QM11Params::mix, 50, 10, false), mix);
        printText (g, small, "MIX", {491, 188}, ink, 0.2f);

        // Colour lever: clean to the left, coloured to the right.
        printText (g, small, "COLOUR", {491, 64}, ink, 0.2f);
        printText (g, small, "CLEAN", {440, 108}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "ON", {538, 108}, ink.withAlpha (0.85f), 0.12f);

        // Button banks.
        printText (g, heading, "RATIO", {1202, 54}, ink, 0.2f);
        printText (g, small, ": 1", {1202, 308}, ink.withAlpha (0.8f), 0.1f);
        printText (g, heading, "METER", {1678, 54}, ink, 0.2f);

        // Power.
        printText (g, heading, "POWER", {1840, 290}, ink, 0.2f);
        printText (g, small, "ON", {1790, 204}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "OFF", {1790, 250}, ink.withAlpha (0.85f), 0.12f);

        // Name badge.
        {
            const juce::Rectangle<float> badge (26, 128, 112, 98);
            g.setColour (juce::Colour (0xff141518));
            g.fillRoundedRectangle (badge, 5);
            engravedBox (g, badge, 5, true);
            drawTextAt (g, fonts.font (40, true), "QM-11", {badge.getCentreX(), 160}, accent, 0.02f);
            drawTextAt (g, fonts.font (12.5f, true), "FET LIMITING", {badge.getCentreX(), 192}, ink, 0.12f);
            drawTextAt (g, fonts.font (12.5f, true), "AMPLIFIER", {badge.getCentreX(), 208}, ink, 0.12f);
        }
        printText (g, fonts.font (17, true), "QUILLMERE", {1440, 262}, ink, 0.42f);
        printText (g, fonts.font (12, false), "STUDIO  DYNAMICS  DIVISION", {1440, 286}, ink.withAlpha (0.6f), 0.2f);

        drawMeter (g, plate, fonts, panel.meter,
                   {juce::Colour (0xfff0e4c6), juce::Colour (0xff1b1713), juce::Colour (0xffc4281c), 11.0f, 7.0f, 3.0f,
                    false, 12.5f});

        // Mounting screws.
        drawScrew (g, {46, 48}, 11, 0.5f, juce::Colour (0xff8d9096));
        drawScrew (g, {46, 306}, 11, 2.1f, juce::Colour (0xff8d9096));
        drawScrew (g, {1892, 48}, 11, 1.2f, juce::Colour (0xff8d9096));
        drawScrew (g, {1892, 306}, 11, 2.6f, juce::Colour (0xff8d9096));

        // Runs after the meter and screws so that scratches and dust also cross the glass and the
        // bezel. The grain then goes over the finished plate, print included.
        wear (g, area, 60, 220, 1104);
        plateEdges (g, area, 4.0f);
        addGrain (plate, plate.getBounds(), 0.035f, 1103);
        return plate;
    }

    // ---------------------------------------------------------------------------------------------
    // QM-33

    juce::Image drawQm33Plate (const Fonts& fonts, const Panel& panel)
    {
        auto plate = newImage (plateWidth, panel.plateHeight, false);
        brushedPlate (plate, juce::Colour (0xffc8bda9), 0.07f, 3301);
        smudges (plate, 0.03f, 3302);
        juce::Graphics g (plate);
        const auto area = plate.getBounds().toFloat();

        const auto ink = juce::Colour (0xff2a211a);
        const auto cream = juce::Colour (0xfff2e6cc);
        const auto gold = juce::Colour (0xffe9b25c);
        const auto heading = fonts.font (22.0f, true);
        const auto small = fonts.font (15.0f, true);

        // The painted name band across the top.
        {
            const juce::Rectangle<float> band (0, 0, area.getWidth(), 100);
            // The band is painted in an image of its own so that its stronger grain is limited to
            // these 100 rows and does not touch the plate below.
            juce::Image bandImage = newImage (plateWidth, 100, false);
            {
                juce::Graphics bg (bandImage);
                bg.fillAll (juce::Colour (0xff2b211b));
            }
            addGrain (bandImage, bandImage.getBounds(), 0.05f, 3303);
            g.drawImageAt (bandImage, 0, 0);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), 0, 0,
                                                     juce::Colours::transparentWhite, 0, 100, false));
            g.fillRect (band);
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.fillRect (0.0f, 100.0f, area.getWidth(), 2.0f);
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillRect (0.0f, 102.0f, area.getWidth(), 1.0f);
            drawTextAt (g, fonts.font (30, true), "QUILLMERE", {260, 52}, cream, 0.45f);
            drawTextAt (g, fonts.font (20, false), "OPTICAL  LEVELING  AMPLIFIER", {960, 52}, cream.withAlpha (0.85f),
                        0.3f);
            drawTextAt (g, fonts.font (44, true), "QM-33", {1660, 52}, gold, 0.06f);
        }
        lightFalloff (g, area, 0.9f);

        // Round insets behind the two big knobs.
        for (const auto* knob : {&QM33::gain, &QM33::peakReduction})
        {
            const auto c = knob->bounds.centre();
            // Dark at the top left and light at the bottom right, the reverse of the meter bezel,
            // which makes the ring read as sunken. Its radius of 118 clears the scale numbers at
            // 96.
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.18f), c.x - 120, c.y - 120,
                                                     juce::Colours::white.withAlpha (0.25f), c.x + 120, c.y + 120,
                                                     false));
            g.drawEllipse (c.x - 118, c.y - 118, 236, 236, 2.0f);
        }

        ScaleStyle big;
        big.arcRadius = 0;
        big.tickInner = 70;
        big.tickOuter = 82;
        big.minorOuter = 77;
        big.labelRadius = 96;
        big.labelHeight = 17;
        big.tickWidth = 2.0f;
        big.ink = ink;
        drawKnobScale (g, fonts, QM33::gain, linearMarks (QM33Params::gain, 10, 5, false), big);
        drawKnobScale (g, fonts, QM33::peakReduction, linearMarks (QM33Params::peakReduction, 10, 5, false), big);
        printText (g, heading, "GAIN", {560, 420}, ink, 0.2f);
        printText (g, heading, "PEAK REDUCTION", {1360, 420}, ink, 0.2f);

        ScaleStyle smallScale;
        smallScale.arcRadius = 0;
        smallScale.tickInner = 33;
        smallScale.tickOuter = 40;
        smallScale.minorOuter = 37;
        smallScale.labelRadius = 50;
        smallScale.labelHeight = 13;
        smallScale.tickWidth = 1.5f;
        smallScale.ink = ink;
        drawKnobScale (g, fonts, QM33::emphasis, linearMarks (QM33Params::emphasis, 50, 10, false), smallScale);
        drawKnobScale (g, fonts, QM33::mix, linearMarks (QM33Params::mix, 50, 10, false), smallScale);
        printText (g, small, "HF EMPHASIS", {1752, 128}, ink, 0.2f);
        printText (g, small, "MIX", {1752, 452}, ink, 0.2f);

        // Meter selector: three detents over 120 degrees.
        {
            ScaleStyle sel = smallScale;
            // Starts from the small knobs' style, which already leaves out the arc. Long and short
            // ticks end at the same radius, so a detent with an empty legend would still get a
            // full-length tick.
            sel.tickInner = 58;
            sel.tickOuter = 66;
            sel.minorOuter = 66;
            sel.labelRadius = 80;
            sel.labelHeight = 16;
            std::vector<ScaleMark> detents;
            // lastIndex counts from zero, hence the <=. With three choices it is 2 and the
            // positions are 0, 0.5 and 1, so the detents stand 60 degrees apart; the casts prevent
            // integer division, which would give 0 for the middle one. selectorLegends needs an
            // entry for each index.
            for (int i = 0; i <= QM33Params::meter.lastIndex; ++i)
                detents.push_back ({(float)i / (float)QM33Params::meter.lastIndex, QM33::selectorLegends[(size_t)i]});
            drawKnobScale (g, fonts, QM33::selector, detents, sel);
            printText (g, fonts.font (12.0f, true), "OUTPUT", {1506, 176}, ink.withAlpha (0.8f), 0.15f);
            printText (g, fonts.font (12.0f, true), "OUTPUT", {1654, 176}, ink.withAlpha (0.8f), 0.15f);
            printText (g, small, "METER", {1580, 272}, ink, 0.2f);
        }

        // Levers.
        printText (g, small, "MODE", {200, 276}, ink, 0.2f);
        printText (g, small, "LIMIT", {200, 300}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "COMPRESS", {200, 446}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "COLOUR", {330, 276}, ink, 0.2f);
        printText (g, small, "TUBE", {330, 300}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "CLEAN", {330, 446}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "ON", {1580, 312}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "OFF", {1580, 446}, ink.withAlpha (0.85f), 0.12f);
        printText (g, small, "POWER", {1580, 472}, ink, 0.2f);

        drawMeter (g, plate, fonts, panel.meter,
                   {juce::Colour (0xfff3dfb2), juce::Colour (0xff21190f), juce::Colour (0xffb8261a), 22.0f, 26.0f, 8.0f,
                    true, 15.0f});

        drawScrew (g, {44, 140}, 12, 0.7f, juce::Colour (0xffb5ab99));
        drawScrew (g, {44, 478}, 12, 2.2f, juce::Colour (0xffb5ab99));
        drawScrew (g, {1876, 140}, 12, 1.4f, juce::Colour (0xffb5ab99));
        drawScrew (g, {1876, 478}, 12, 2.8f, juce::Colour (0xffb5ab99));

        wear (g, area, 50, 260, 3305);
        plateEdges (g, area, 30.0f);
        addGrain (plate, plate.getBounds(), 0.03f, 3304);
        // Has to come last: wear and grain cover the full rectangle, and only a fill after them
        // leaves the corners in plain rack colour. The radius of 30 must equal the one given to
        // plateEdges, or the edge lines would be cut or float inside the plate.
        clipOutsideCorners (plate, 30.0f, juce::Colour (0xff121110));
        return plate;
    }

    Picture picture (const juce::String& name, const juce::String& folder, juce::Image image, int frames)
    {
        return {name, folder, std::move (image), frames};
    }
} // namespace

namespace
{
    // The basic form takes a ready position; the overload below works it out from the parameter's
    // default. The selector needs this one because its parameter is a list of choices and not a
    // float range.
    void addKnob (Panel& panel, const qm::plate::Knob& knob, float previewPosition)
    {
        panel.controls.push_back ({knob.image, knob.bounds.toFloat(), knob.frames, previewPosition});
    }
    void addKnob (Panel& panel, const qm::plate::Knob& knob, const qm::FloatParameterRecord& parameter)
    {
        addKnob (panel, knob, knobPosition (knob, parameter, parameter.defaultValue));
    }
    void addStrip (Panel& panel, const qm::plate::Strip& strip, bool on)
    {
        panel.controls.push_back ({strip.image, strip.bounds.toFloat(), strip.frames, on ? 1.0f : 0.0f});
    }
    template <std::size_t N>
    void addButtons (Panel& panel, const std::array<qm::plate::Button, N>& buttons, int litIndex)
    {
        // A button's place in the array must match its choice index, since that is what lights it.
        // At most one button lights, and an index outside the array leaves the bank dark.
        for (std::size_t i = 0; i < N; ++i)
            panel.controls.push_back (
                {buttons[i].image, buttons[i].bounds.toFloat(), 2, (int)i == litIndex ? 1.0f : 0.0f});
    }

    juce::Image knobStrip (KnobKind kind, const qm::plate::Knob& knob)
    {
        // Frames are drawn over the same start and sweep as the printed scale, so pointer and
        // marks line up; the frame size comes from the knob's width in the geometry.
        return drawKnobStrip (kind, (int)knob.bounds.width, knob.frames, knob.sweep.startDegrees,
                              knob.sweep.sweepDegrees);
    }

    /** A bank's button pictures, from the top of its column down. */
    template <std::size_t N>
    void addBankPictures (std::vector<Picture>& out, const std::array<qm::plate::Button, N>& buttons,
                          const Fonts& fonts)
    {
        // Pointers are sorted, not the buttons, because the array order stands for the choice
        // index and must stay as it is.
        std::array<const qm::plate::Button*, N> column;
        for (std::size_t i = 0; i < N; ++i)
            column[i] = &buttons[i];
        std::sort (column.begin(), column.end(), [] (auto* a, auto* b) { return a->bounds.y < b->bounds.y; });
        const auto litArea = QM11::buttonLitArea.toFloat();
        // The two flags mark the top and bottom buttons of the sorted column; a bank of one would
        // be both. Each picture keeps the name of its own button, so sorting changes only which
        // button counts as an end.
        for (std::size_t i = 0; i < N; ++i)
            out.push_back (picture (column[i]->image, "qm11",
                                    drawBankButton ((int)column[i]->bounds.width, (int)column[i]->bounds.height,
                                                    litArea, column[i]->legend, fonts, i == 0, i == N - 1),
                                    2));
    }
} // namespace

// The previews show every control at its parameter's default.
Panel qm11Panel()
{
    Panel p{"qm11", QM11::plateImage, (int)QM11::plateHeight, {}, QM11::meter};
    addKnob (p, QM11::input, QM11Params::input);
    addKnob (p, QM11::output, QM11Params::output);
    addKnob (p, QM11::attack, QM11Params::attack);
    addKnob (p, QM11::release, QM11Params::release);
    addKnob (p, QM11::mix, QM11Params::mix);
    addStrip (p, QM11::colourToggle, QM11Params::colour.defaultValue);
    addStrip (p, QM11::powerToggle, QM11Params::power.defaultValue);
    addButtons (p, QM11::ratioButtons, QM11Params::ratio.defaultIndex);
    addButtons (p, QM11::meterButtons, QM11Params::meter.defaultIndex);
    addStrip (p, QM11::lamp, QM11Params::power.defaultValue);
    return p;
}

Panel qm33Panel()
{
    Panel p{"qm33", QM33::plateImage, (int)QM33::plateHeight, {}, QM33::meter};
    addKnob (p, QM33::gain, QM33Params::gain);
    addKnob (p, QM33::peakReduction, QM33Params::peakReduction);
    // A choice becomes a sweep position as index over last index, the same sum that places the
    // printed legends, so the pointer meets its legend. The casts keep it from being integer
    // division.
    addKnob (p, QM33::selector, (float)QM33Params::meter.defaultIndex / (float)QM33Params::meter.lastIndex);
    addKnob (p, QM33::emphasis, QM33Params::emphasis);
    addKnob (p, QM33::mix, QM33Params::mix);
    addStrip (p, QM33::modeToggle, QM33Params::mode.defaultIndex == 1);
    addStrip (p, QM33::powerToggle, QM33Params::power.defaultValue);
    addStrip (p, QM33::tubeToggle, QM33Params::colour.defaultValue);
    return p;
}

std::vector<Picture> drawQm11 (const Fonts& fonts)
{
    const auto panel = qm11Panel();
    std::vector<Picture> out;
    out.push_back (picture (QM11::plateImage, "qm11", drawQm11Plate (fonts, panel), 1));
    for (const auto* knob : QM11::knobs)
    {
        // The kind is picked by comparing addresses, so QM11::knobs has to point at the very
        // objects input and output; a copy, or a new knob, would be drawn in the small style.
        const auto kind = knob == &QM11::input || knob == &QM11::output ? KnobKind::fetLarge : KnobKind::fetSmall;
        out.push_back (picture (knob->image, "qm11", knobStrip (kind, *knob), knob->frames));
    }
    // Colour throws to the right, power up.
    const auto& colour = QM11::colourToggle;
    const auto& power = QM11::powerToggle;
    // The pair is the direction of the throw with y growing downwards, so {0, -1} is up.
    out.push_back (
        picture (colour.image, "qm11", drawLeverStrip ((int)colour.bounds.width, {1, 0}, false), colour.frames));
    out.push_back (
        picture (power.image, "qm11", drawLeverStrip ((int)power.bounds.width, {0, -1}, false), power.frames));
    addBankPictures (out, QM11::ratioButtons, fonts);
    addBankPictures (out, QM11::meterButtons, fonts);
    out.push_back (picture (QM11::lamp.image, "qm11", drawLampStrip (58), QM11::lamp.frames));
    return out;
}

std::vector<Picture> drawQm33 (const Fonts& fonts)
{
    const auto panel = qm33Panel();
    std::vector<Picture> out;
    out.push_back (picture (QM33::plateImage, "qm33", drawQm33Plate (fonts, panel), 1));
    for (const auto* knob : QM33::knobs)
    {
        // Compared by address as in drawQm11. Knobs named in neither test fall through to the
        // small style, so a new large knob has to be added here as well.
        const auto kind = knob == &QM33::selector                               ? KnobKind::selector
                          : knob == &QM33::gain || knob == &QM33::peakReduction ? KnobKind::leveler
                                                                                : KnobKind::levelerSmall;
        out.push_back (picture (knob->image, "qm33", knobStrip (kind, *knob), knob->frames));
    }
    for (const auto* lever : {&QM33::modeToggle, &QM33::powerToggle, &QM33::tubeToggle})
        out.push_back (
            picture (lever->image, "qm33", drawLeverStrip ((int)lever->bounds.width, {0, -1}, true), lever->frames));
    return out;
}
} // namespace artgen
