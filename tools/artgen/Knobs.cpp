/*
 * Renders rotary knobs as strips of frames over a range of angles. Each knob is a small model
 * whose at method takes a point and an angle and reports what lies there: a material, a surface
 * normal and some shading hints. drawFrame puts shadows under the shape, asks the model about each
 * sample and shades the answer, and drawKnobStrip steps the angle and stacks the results. Points
 * are measured from the centre in half-frame units with y pointing down, and an angle of 0 points
 * up and grows clockwise. Only the lookup is turned by the angle; normals stay in screen
 * directions, which the shading relies on.
 */
#include "Art.h"

#include "products/qm11/QM11PanelGeometry.h"

// Knob filmstrips. Each frame is the same part turned to the frame's angle under the same
// light, so the highlights stay put while the pointer, knurling and grain turn.
namespace artgen
{
namespace
{
    // The answer for one point. The default is a miss, which drawFrame leaves unpainted. A model
    // that sets inside must also set material, since drawFrame dereferences it without a check;
    // the pointer refers to a member of the model, so the model has to outlive the hit.
    struct Hit
    {
        bool inside = false;
        Vec3 normal{0, 0, 1};
        const Material* material = nullptr;
        Vec3 tangent{1, 0, 0};
        float grainRadius = 0; // radius that feeds concentric grain
        float darken = 1.0f;   // occlusion in grooves
    };

    // Grain mode 1 with a grain above zero is what makes drawFrame add lathe rings to this cap.
    Material blackAnodised()
    {
        Material m;
        m.albedo = {0.055f, 0.056f, 0.062f};
        m.ambient = 0.35f;
        m.diffuse = 0.65f;
        m.specular = 0.42f;
        m.shininess = 14.0f;
        m.metal = 0.35f;
        m.grainMode = 1;
        m.anisotropy = 0.85f;
        m.grain = 0.12f;
        return m;
    }

    // Serves two knobs: the cool variant is the chamfer of the FetKnob, the warm one the skirts of
    // the LevelerKnob and the SelectorKnob. Only the base colour differs.
    Material brightAluminium (bool warm)
    {
        Material m;
        m.albedo = warm ? Vec3{0.82f, 0.78f, 0.70f} : Vec3{0.74f, 0.75f, 0.78f};
        m.ambient = 0.25f;
        m.diffuse = 0.45f;
        m.specular = 0.9f;
        m.shininess = 20.0f;
        m.metal = 0.7f;
        m.grainMode = 1;
        m.anisotropy = 0.7f;
        m.grain = 0.09f;
        return m;
    }

    Material knurledBlack()
    {
        Material m;
        m.albedo = {0.05f, 0.05f, 0.055f};
        m.ambient = 0.3f;
        m.diffuse = 0.7f;
        m.specular = 0.55f;
        m.shininess = 22.0f;
        m.metal = 0.3f;
        return m;
    }

    Material bakelite()
    {
        Material m;
        m.albedo = {0.035f, 0.03f, 0.028f};
        m.ambient = 0.3f;
        m.diffuse = 0.7f;
        m.specular = 0.75f;
        m.shininess = 55.0f;
        m.metal = 0.28f;
        return m;
    }

    // A weak, broad highlight with plenty of ambient light keeps pointer lines and grooves close
    // to their own colour at any angle.
    Material paint (Vec3 colour)
    {
        Material m;
        m.albedo = colour;
        m.ambient = 0.45f;
        m.diffuse = 0.6f;
        m.specular = 0.15f;
        m.shininess = 12.0f;
        return m;
    }

    // A normal leaning away from the centre by tiltRad. At (0.6, 0) with 52 degrees it is about
    // (0.79, 0, 0.62). At the very centre there is no outward direction, so the radial part
    // becomes zero and the normal faces the viewer.
    Vec3 tilted (float px, float py, float rho, float tiltRad)
    {
        const auto rx = rho > 1e-6f ? px / rho : 0.0f, ry = rho > 1e-6f ? py / rho : 0.0f;
        return Vec3{rx * std::sin (tiltRad), ry * std::sin (tiltRad), std::cos (tiltRad)}.normalised();
    }

    // The direction of the turning marks: the outward direction given a quarter turn. rho must be
    // the length of (px, py), and the centre gets a fixed direction to avoid dividing by zero.
    Vec3 concentricTangent (float px, float py, float rho)
    {
        if (rho < 1e-6f)
            return {1, 0, 0};
        return {-py / rho, px / rho, 0};
    }

    // A point as seen by the turning pointer: along is positive towards the tip and negative
    // towards the tail, across is the signed distance to the side.
    struct Pointer
    {
        float along, across;
    };

    // Turns a screen point into the pointer's own axes, so marks can be tested as upright
    // rectangles whatever the angle. With theta 0 the pointer direction is (0, -1), and the point
    // (0.02, -0.5) gives along 0.5 and across 0.02.
    Pointer inPointerFrame (float px, float py, float theta)
    {
        const auto dx = std::sin (theta), dy = -std::cos (theta);
        return {px * dx + py * dy, px * -dy + py * dx};
    }

    // --- QM-11: black anodised cap with a bright machined chamfer on a knurled skirt -------------

    struct FetKnob
    {
        Material cap = blackAnodised();
        Material chamfer = brightAluminium (false);
        Material skirt = knurledBlack();
        Material groove = paint ({0.01f, 0.01f, 0.01f});
        Material ink = paint ({0.93f, 0.91f, 0.85f});
        // Must stay a whole number; otherwise the pattern would not meet itself where the angle
        // wraps round.
        int knurls = 48;
        // The space from here to 1 is left for the shadows.
        static constexpr float outer = 0.76f;

        // Zones are tested from the centre outwards, so each branch needs only its outer limit:
        // cap, chamfer, groove, skirt. The angle enters just through the pointer frame and the
        // knurling, so everything else looks the same in each frame.
        Hit at (float px, float py, float theta) const
        {
            Hit h;
            const auto rho = std::sqrt (px * px + py * py);
            if (rho >= outer)
                return h;
            h.inside = true;
            h.grainRadius = rho;
            const auto ptr = inPointerFrame (px, py, theta);
            if (rho < 0.60f)
            {
                // The cap keeps the default normal and is therefore flat. Around the painted line
                // a slightly wider strip is darkened to 0.4, a border of 0.014 on each side that
                // reads as the edge of the engraving.
                h.material = &cap;
                h.tangent = concentricTangent (px, py, rho);
                // The engraved pointer, filled with white paint.
                if (ptr.along > 0.1f && ptr.along < 0.56f && std::abs (ptr.across) < 0.036f)
                    h.material = &ink;
                else if (ptr.along > 0.08f && ptr.along < 0.58f && std::abs (ptr.across) < 0.05f)
                    h.darken = 0.4f;
            }
            else if (rho < (float)qm::QM11PanelGeometry::knobSpinClip) // the chamfer turns with the cap
            {
                // The outer limit comes from the panel geometry header. It has to lie between 0.60
                // and 0.675, or the chamfer or the groove disappears.
                h.material = &chamfer;
                h.normal = tilted (px, py, rho, degToRad (52.0f));
                h.tangent = concentricTangent (px, py, rho);
            }
            else if (rho < 0.675f)
            {
                h.material = &groove;
                h.darken = 0.5f;
            }
            else
            {
                h.material = &skirt;
                // Subtracting theta makes the ridges travel with the knob.
                const auto phi = std::atan2 (py, px) - theta;
                const auto q = phi * (float)knurls / (2.0f * pi);
                const auto ridge = std::sin (2.0f * pi * q);
                auto tilt = degToRad (24.0f);
                // The last stretch rolls over from 24 to 76 degrees, which rounds the rim: at rho
                // 0.751, halfway, the tilt is 50.
                if (rho > 0.742f)
                    tilt = degToRad (24.0f + (rho - 0.742f) / (outer - 0.742f) * 52.0f);
                auto n = tilted (px, py, rho, tilt);
                const auto t = concentricTangent (px, py, rho);
                // The ridges are not modelled as height. The normal is swung to either side along
                // the rim, so one flank of each ridge catches the lamp while the other turns away.
                n = (n + t * (0.55f * ridge)).normalised();
                h.normal = n;
                // Where the sideways swing is zero, on crests and in valleys, the light drops to
                // 0.75; the steepest flanks keep all of it.
                h.darken = 0.75f + 0.25f * std::abs (ridge);
                if (ptr.along > 0.68f && std::abs (ptr.across) < 0.022f)
                    h.material = &ink;
            }
            return h;
        }
    };

    // --- QM-33: domed bakelite cap on a spun, warm aluminium skirt -------------------------------

    struct LevelerKnob
    {
        Material cap = bakelite();
        Material skirt = brightAluminium (true);
        Material groove = paint ({0.02f, 0.018f, 0.015f});
        Material ink = paint ({0.95f, 0.90f, 0.78f});
        Material cut = paint ({0.05f, 0.045f, 0.04f});
        static constexpr float outer = 0.80f;

        // Works outwards like the other round knob: dome, rounded cap edge, groove, skirt. The
        // pointer line on the dome and the cut on the skirt are tested in the same pointer frame,
        // so they stay in line.
        Hit at (float px, float py, float theta) const
        {
            Hit h;
            const auto rho = std::sqrt (px * px + py * py);
            if (rho >= outer)
                return h;
            h.inside = true;
            h.grainRadius = rho;
            const auto ptr = inPointerFrame (px, py, theta);
            if (rho < 0.50f)
            {
                h.material = &cap;
                // The dome is part of a sphere of radius 1.05. As rho stays below 0.5, the root is
                // always of a positive number, and the surface leans about 28 degrees where the
                // dome ends.
                const auto dome = 1.05f;
                h.normal = Vec3{px, py, std::sqrt (dome * dome - rho * rho)}.normalised();
                if (ptr.along > 0.07f && ptr.along < 0.47f && std::abs (ptr.across) < 0.032f)
                    h.material = &ink;
            }
            else if (rho < 0.555f)
            {
                h.material = &cap;
                // Picks up close to the lean of the dome and steepens from 30 to 80 degrees,
                // passing 55 at rho 0.5275, so the cap seems to roll down into the groove.
                h.normal = tilted (px, py, rho, degToRad (30.0f + (rho - 0.5f) / 0.055f * 50.0f));
            }
            else if (rho < 0.575f)
            {
                h.material = &groove;
                h.darken = 0.5f;
            }
            else
            {
                h.material = &skirt;
                auto tilt = degToRad (18.0f);
                if (rho > 0.77f)
                    tilt = degToRad (18.0f + (rho - 0.77f) / (outer - 0.77f) * 58.0f);
                h.normal = tilted (px, py, rho, tilt);
                h.tangent = concentricTangent (px, py, rho);
                if (ptr.along > 0.585f && ptr.along < 0.775f && std::abs (ptr.across) < 0.02f)
                    h.material = &cut;
            }
            return h;
        }
    };

    // --- QM-33 meter selector: a pointer bar with a round hub, bevelled all round ---------------

    struct SelectorKnob
    {
        Material body = bakelite();
        Material ink = paint ({0.95f, 0.90f, 0.78f});
        Material skirt = brightAluminium (true);
        static constexpr float bevel = 0.13f;
        static constexpr float washer = 0.62f;

        // Distance from a point in the pointer frame to the outline of the bar, negative inside
        // and positive outside. The bar is measured from the nearest point on its axis with a
        // radius that shrinks from 0.24 to 0.12, a close estimate because the taper is slight. The
        // tip ends at 0.74 + 0.12 = 0.86.
        static float distance (float a, float b)
        {
            const auto hub = std::sqrt (a * a + b * b) - 0.44f;
            // Tapered bar from the tail (a = -0.52) to the tip (a = 0.74).
            const float ax = -0.52f, bx = 0.74f, ra = 0.24f, rb = 0.12f;
            const auto t = juce::jlimit (0.0f, 1.0f, (a - ax) / (bx - ax));
            const auto cx = ax + t * (bx - ax);
            const auto bar = std::sqrt ((a - cx) * (a - cx) + b * b) - (ra + (rb - ra) * t);
            // Taking the smaller distance joins hub and bar into one shape. At the centre the hub
            // gives -0.44 and the bar about -0.19, so -0.44 wins.
            return std::min (hub, bar);
        }

        // The sign of the distance decides the part: outside the bar it is washer or nothing,
        // within 0.13 of the outline it is the bevel, and deeper in it is the crowned top.
        Hit at (float px, float py, float theta) const
        {
            Hit h;
            const auto ptr = inPointerFrame (px, py, theta);
            const auto d = distance (ptr.along, ptr.across);
            if (d >= 0)
            {
                // The spun washer the bar sits on, shaded where the bar stands between it and the lamp.
                const auto rho = std::sqrt (px * px + py * py);
                if (rho >= washer)
                    return h;
                h.inside = true;
                h.material = &skirt;
                h.grainRadius = rho;
                auto tilt = degToRad (14.0f);
                if (rho > washer - 0.035f)
                    tilt = degToRad (14.0f + (rho - (washer - 0.035f)) / 0.035f * 60.0f);
                h.normal = tilted (px, py, rho, tilt);
                h.tangent = concentricTangent (px, py, rho);
                // Looks a little way towards the upper left. If that spot is inside the bar the
                // washer gets the minimum of 0.4, and the shade fades out once the spot is 0.1 or
                // more clear of it.
                const auto lit = inPointerFrame (px - 0.06f, py - 0.085f, theta);
                h.darken = juce::jlimit (0.4f, 1.0f, 0.4f + distance (lit.along, lit.across) * 6.0f);
                return h;
            }
            h.inside = true;
            h.material = &body;
            if (d > -bevel)
            {
                const float e = 0.004f;
                // The slope of the distance, found by two small steps, points straight out of the
                // nearest edge. That gives the bevel its direction around hub, sides and tip
                // without a case for each.
                const auto ga = (distance (ptr.along + e, ptr.across) - d) / e;
                const auto gb = (distance (ptr.along, ptr.across + e) - d) / e;
                // Back from the pointer frame to screen directions.
                const auto dx = std::sin (theta), dy = -std::cos (theta);
                // The inverse of inPointerFrame. Without it the bevel highlights would turn with
                // the knob instead of staying under the lamp.
                const auto gx = ga * dx - gb * dy, gy = ga * dy + gb * dx;
                // u goes from 0 at the inner edge of the bevel to 1 at the outline and acts as the
                // sine of the tilt, giving a quarter-round section: halfway, the surface leans 30
                // degrees. The cap at 0.995 keeps the root below from reaching zero, which limits
                // the slope to about 10.
                const auto u = juce::jlimit (0.0f, 0.995f, 1.0f + d / bevel);
                const auto slope = u / std::sqrt (1.0f - u * u);
                h.normal = Vec3{gx * slope, gy * slope, 1.0f}.normalised();
            }
            else
            {
                // A gently crowned top.
                h.normal = Vec3{px * 0.25f, py * 0.25f, 1.0f}.normalised();
                if (ptr.along > 0.12f && ptr.along < 0.70f && std::abs (ptr.across) < 0.03f)
                    h.material = &ink;
            }
            return h;
        }

        // The same silhouette as a path in pixels, used for the shadows. Its numbers repeat those
        // in distance, so a change to the bar has to be made in both. The hub is left out because
        // the larger washer covers it.
        juce::Path outline (juce::Point<float> c, float hw, float theta) const
        {
            juce::Path p;
            p.addEllipse (c.x - washer * hw, c.y - washer * hw, 2 * washer * hw, 2 * washer * hw);
            juce::Path bar;
            bar.startNewSubPath (-0.24f * hw, -0.52f * hw);
            bar.lineTo (0.24f * hw, -0.52f * hw);
            bar.lineTo (0.12f * hw, 0.74f * hw);
            // Angles count clockwise from the top, so the arc runs from the right side through the
            // bottom to the left and rounds off the tip.
            bar.addCentredArc (0, 0.74f * hw, 0.12f * hw, 0.12f * hw, 0, pi * 0.5f, pi * 1.5f);
            bar.lineTo (-0.24f * hw, -0.52f * hw);
            bar.closeSubPath();
            bar.addEllipse (-0.24f * hw, -0.76f * hw, 0.48f * hw, 0.48f * hw);
            // Built pointing down (+y); turn so that it points along theta.
            bar.applyTransform (juce::AffineTransform::rotation (theta + pi).translated (c));
            p.addPath (bar);
            return p;
        }
    };

    // Works with any model that has a matching at method. The shadows follow shape if one is
    // given, otherwise a circle of outerRadius.
    template <typename Knob>
    juce::Image drawFrame (const Knob& knob, int size, float theta, float outerRadius, const juce::Path* shape)
    {
        auto image = newImage (size, size, true);
        const auto hw = (float)size * 0.5f;
        const juce::Point<float> c (hw, hw);
        {
            // Drawing through Graphics has to be finished before the pixels are computed, hence
            // the inner block.
            juce::Graphics g (image);
            juce::Path body;
            if (shape != nullptr)
                body = *shape;
            else
                body.addEllipse (c.x - outerRadius * hw, c.y - outerRadius * hw, 2 * outerRadius * hw,
                                 2 * outerRadius * hw);
            // A wide soft shadow from the lamp at the top left, then a tight contact shadow.
            softShadow (g, body, juce::Colours::black.withAlpha (0.5f), hw * 0.13f, {hw * 0.07f, hw * 0.1f});
            softShadow (g, body, juce::Colours::black.withAlpha (0.55f), hw * 0.035f, {hw * 0.015f, hw * 0.025f});
        }
        renderProcedural (image, image.getBounds(), 3,
                          [&] (float x, float y) -> Rgba
                          {
                              const auto px = (x - c.x) / hw, py = (y - c.y) / hw;
                              const auto hit = knob.at (px, py, theta);
                              if (!hit.inside)
                                  return {};
                              // A copy, because the rings change the base colour; writing through
                              // the pointer would alter the model for the points that follow.
                              auto m = *hit.material;
                              // The radius is converted to pixels first, so rings keep their width
                              // in pixels at any knob size. The second layer is about six times
                              // coarser than the first, which breaks up the regular look.
                              if (m.grainMode == 1 && m.grain > 0)
                              {
                                  // Lathe rings: brightness follows the radius only.
                                  const auto ring = valueNoise1 (hit.grainRadius * hw * 2.2f, 77) * 0.6f +
                                                    valueNoise1 (hit.grainRadius * hw * 0.35f, 78) * 0.4f;
                                  m.albedo = m.albedo * (1.0f + m.grain * ring);
                              }
                              auto col = shade (m, hit.normal, hit.tangent) * hit.darken;
                              return {std::min (1.0f, col.x), std::min (1.0f, col.y), std::min (1.0f, col.z), 1.0f};
                          });
        return image;
    }
} // namespace

// Renders the knob at evenly spaced angles, both ends included, so frames has to be at least 2.
// With a start of -150, a sweep of 300 and 61 frames, each step is 5 degrees and frame 30 points
// straight up.
juce::Image drawKnobStrip (KnobKind kind, int size, int frames, float startDeg, float sweepDeg)
{
    std::vector<juce::Image> images;
    const FetKnob fet;
    FetKnob fetSmall;
    // Each ridge now spans 12 degrees instead of 7.5, which leaves more pixels per ridge.
    fetSmall.knurls = 30;
    const LevelerKnob leveler;
    const SelectorKnob selector;
    for (int k = 0; k < frames; ++k)
    {
        const auto theta = degToRad (startDeg + (float)k * sweepDeg / (float)(frames - 1));
        // A kind without a case here would add no image, so a new kind needs its own branch. Both
        // leveler kinds share one model and differ only in the size passed in.
        switch (kind)
        {
        case KnobKind::fetLarge:
            images.push_back (drawFrame (fet, size, theta, FetKnob::outer, nullptr));
            break;
        case KnobKind::fetSmall:
            images.push_back (drawFrame (fetSmall, size, theta, FetKnob::outer, nullptr));
            break;
        case KnobKind::leveler:
        case KnobKind::levelerSmall:
            images.push_back (drawFrame (leveler, size, theta, LevelerKnob::outer, nullptr));
            break;
        case KnobKind::selector:
        {
            const auto hw = (float)size * 0.5f;
            // The bar is not round, so its shadow changes with the angle and the outline is built
            // again for each frame. The radius of 0 passed below has no effect once a shape is
            // given.
            const auto shape = selector.outline ({hw, hw}, hw, theta);
            images.push_back (drawFrame (selector, size, theta, 0, &shape));
            break;
        }
        }
    }
    return stackFrames (images);
}
} // namespace artgen
