/*
 * Supplies the low-level drawing that artgen's pictures are built from: repeatable noise,
 * lighting, pixel compositing, surface texture, printed text and file output. Noise comes from
 * hashing coordinates with a seed, so a pixel's texture depends on where it is and not on when it
 * is drawn. shade turns a surface normal into a colour, while renderProcedural averages a caller's
 * samples and blends them over what the image already holds. The texture passes scale existing
 * pixels, so they have to run after the drawing they should mark. State is carried between calls
 * only in the caller's objects, such as an Rng or the image itself.
 */
#include "Canvas.h"

namespace artgen
{
uint64_t Rng::next()
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float Rng::uniform()
{
    // The shift keeps the top 24 bits, which a float holds exactly, and the factor is 1 / 2^24.
    // The largest result is therefore just below 1, never 1 itself.
    return (float)((next() >> 40) * (1.0 / 16777216.0));
}

float Rng::signedUniform()
{
    return uniform() * 2.0f - 1.0f;
}

float hash01 (int64_t a, int64_t b, uint64_t seed)
{
    // Negative coordinates wrap to large unsigned values, which is well defined, so textures may
    // extend left of or above the origin. The different multipliers keep (a, b) and (b, a) apart.
    uint64_t z = seed ^ ((uint64_t)a * 0x9e3779b97f4a7c15ull) ^ ((uint64_t)b * 0xc2b2ae3d27d4eb4full);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (float)((z >> 40) * (1.0 / 16777216.0));
}

static float smooth (float t)
{
    // Maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring noise cells meet
    // without a crease. For example, 0.25 becomes 0.0625 * 2.5 = 0.156.
    return t * t * (3.0f - 2.0f * t);
}

float valueNoise1 (float x, uint64_t seed)
{
    // floor rather than a plain cast, which would round towards zero: x = -0.25 belongs to cell -1
    // at fraction 0.75. At a whole x the result is that point's own hash, stretched to -1..1.
    const auto i = (int64_t)std::floor (x);
    const auto t = smooth (x - (float)i);
    const auto a = hash01 (i, 0, seed), b = hash01 (i + 1, 0, seed);
    return (a + (b - a) * t) * 2.0f - 1.0f;
}

float valueNoise2 (float x, float y, uint64_t seed)
{
    const auto ix = (int64_t)std::floor (x), iy = (int64_t)std::floor (y);
    const auto tx = smooth (x - (float)ix), ty = smooth (y - (float)iy);
    // The four corners of the cell are blended along x first, then the two results along y.
    // Adjacent cells hash the same corners, so the surface is continuous across their edges.
    const auto a = hash01 (ix, iy, seed), b = hash01 (ix + 1, iy, seed);
    const auto c = hash01 (ix, iy + 1, seed), d = hash01 (ix + 1, iy + 1, seed);
    const auto top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return (top + (bottom - top) * ty) * 2.0f - 1.0f;
}

// --------------------------------------------------------------------------------------------

juce::Font Fonts::font (float height, bool semi) const
{
    const auto& face = semi ? semiBold : medium;
    if (face != nullptr)
        return juce::Font (face).withHeight (height);
    // Without a loaded face, a bold default font squeezed to 82% of its width stands in, and semi
    // then makes no difference.
    return juce::Font (height, juce::Font::bold).withHorizontalScale (0.82f);
}

juce::Result loadFonts (const juce::File& folder, Fonts& fonts)
{
    auto load = [&folder] (const char* name, juce::Typeface::Ptr& face)
    {
        juce::MemoryBlock bytes;
        const auto file = folder.getChildFile (name);
        if (!file.loadFileAsData (bytes) || bytes.getSize() == 0)
            return juce::Result::fail ("cannot read " + file.getFullPathName());
        face = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
        return face != nullptr ? juce::Result::ok() : juce::Result::fail (file.getFullPathName() + " is not a font");
    };
    const auto medium = load ("BarlowCondensedMedium.ttf", fonts.medium);
    // The first failure ends the loading. If the second file fails, fonts.medium has already been
    // set.
    return medium.failed() ? medium : load ("BarlowCondensedSemiBold.ttf", fonts.semiBold);
}

// --------------------------------------------------------------------------------------------

Vec3 lightDirection()
{
    // Points from the surface towards the light. y runs down, so the negative x and y mean left
    // and up, and the positive z leans towards the viewer.
    return Vec3{-0.45f, -0.62f, 0.64f}.normalised();
}

Vec3 shade (const Material& m, Vec3 n, Vec3 tangent)
{
    const auto l = lightDirection();
    const Vec3 v{0, 0, 1};
    const auto h = (l + v).normalised();
    // Surfaces turned away from the light get no diffuse share, only the ambient one. Both n and
    // tangent must have unit length, or these dot products leave the range -1..1.
    const auto nl = std::max (0.0f, n.dot (l));

    auto colour = m.albedo * (m.ambient + m.diffuse * nl);

    // Environment: a bright studio ceiling above and a dark floor below.
    if (m.metal > 0)
    {
        const auto up = Vec3{-0.25f, -0.9f, 0.35f}.normalised();
        const auto e = 0.5f + 0.5f * n.dot (up);
        // The clamp matters because rounding can push e slightly below 0, and a negative base with
        // a fractional exponent gives NaN. A face turned straight to the viewer has e of about
        // 0.68 and so reflects about 0.57 of the albedo; one turned away from the ceiling keeps
        // 0.08.
        const auto env = 0.08f + 0.92f * std::pow (juce::jlimit (0.0f, 1.0f, e), 1.6f);
        colour = colour * (1.0f - m.metal) + m.albedo * (env * m.metal);
    }

    auto highlight = std::pow (std::max (0.0f, n.dot (h)), m.shininess) * m.specular;
    if (m.grainMode != 0 && m.anisotropy > 0)
    {
        // Kajiya-Kay: a brushed surface glints where its grain runs across the half vector.
        const auto th = tangent.dot (h);
        // This is the sine of the angle between grain and half vector, raised to a power; max
        // guards the square root against rounding below 0. The factor sqrt (nl) on the next line
        // fades the glint out where the light does not reach.
        const auto aniso = std::pow (std::sqrt (std::max (0.0f, 1.0f - th * th)), m.shininess * 2.0f);
        highlight = highlight * (1.0f - m.anisotropy) + aniso * m.anisotropy * m.specular * std::sqrt (nl);
    }
    // Added last, so neither albedo nor metal tints the highlight; it is only slightly warm. The
    // sum may exceed 1, and toPixel clamps it.
    return colour + Vec3{highlight, highlight * 0.98f, highlight * 0.94f};
}

// ss must be at least 1, and the image must be RGB or ARGB as newImage makes it, because the
// pixels are accessed as exactly those two types.
void renderProcedural (juce::Image& image, juce::Rectangle<int> area, int ss,
                       const std::function<Rgba (float, float)>& sample)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    const auto inv = 1.0f / (float)(ss * ss);
    const auto hasAlpha = image.hasAlphaChannel();
    for (int py = 0; py < area.getHeight(); ++py)
        for (int px = 0; px < area.getWidth(); ++px)
        {
            Rgba acc;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx)
                {
                    // Samples sit at the centres of the sub-cells: with ss = 2 they fall at 0.25
                    // and 0.75 of the pixel. They use image coordinates, so clipping the area does
                    // not shift the part.
                    const auto x = (float)(area.getX() + px) + ((float)sx + 0.5f) / (float)ss;
                    const auto y = (float)(area.getY() + py) + ((float)sy + 0.5f) / (float)ss;
                    const auto s = sample (x, y);
                    acc.r += s.r;
                    acc.g += s.g;
                    acc.b += s.b;
                    acc.a += s.a;
                }
            // Colours are premultiplied, so a plain average is right: an uncovered sample adds
            // nothing to colour or coverage, and edges get no dark fringe.
            acc.r *= inv;
            acc.g *= inv;
            acc.b *= inv;
            acc.a *= inv;
            if (acc.a <= 0.0f)
                continue;

            // BitmapData starts at the area's corner, hence px and py without the area's offset.
            auto* p = data.getPixelPointer (px, py);
            float dr, dg, db, da;
            if (hasAlpha)
            {
                const auto* d = reinterpret_cast<juce::PixelARGB*> (p);
                dr = d->getRed() / 255.0f;
                dg = d->getGreen() / 255.0f;
                db = d->getBlue() / 255.0f;
                da = d->getAlpha() / 255.0f;
            }
            else
            {
                const auto* d = reinterpret_cast<juce::PixelRGB*> (p);
                dr = d->getRed() / 255.0f;
                dg = d->getGreen() / 255.0f;
                db = d->getBlue() / 255.0f;
                da = 1.0f;
            }
            // The source-over rule for premultiplied colours: the old pixel shows through by what
            // the part leaves uncovered. Half-covering white (0.5, alpha 0.5) over an opaque 0.4
            // gives 0.5 + 0.4 * 0.5 = 0.7, with alpha 1.
            const auto k = 1.0f - std::min (1.0f, acc.a);
            Rgba out{acc.r + dr * k, acc.g + dg * k, acc.b + db * k, std::min (1.0f, acc.a) + da * k};
            const auto pixel = toPixel (out);
            if (hasAlpha)
                *reinterpret_cast<juce::PixelARGB*> (p) = pixel;
            else
                reinterpret_cast<juce::PixelRGB*> (p)->set (pixel);
        }
}

// --------------------------------------------------------------------------------------------

juce::Image newImage (int width, int height, bool alpha)
{
    // Cleared on creation: transparent with alpha, black without. The software type keeps the
    // pixels in ordinary memory instead of in the platform's own image format.
    return juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true, juce::SoftwareImageType());
}

template <typename Fn> static void forEachPixel (juce::Image& image, juce::Rectangle<int> area, Fn&& fn)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            auto c = data.getPixelColour (x, y);
            // The callback gets image coordinates, so a texture stays in register however the area
            // is clipped.
            const auto f = fn (area.getX() + x, area.getY() + y);
            // A factor of 1.05 turns 128 into 134; results beyond 255 or below 0 are clamped
            // instead of wrapping. Alpha is passed on unscaled, so the part's outline does not
            // change.
            auto scale = [f] (juce::uint8 v) { return (juce::uint8)juce::jlimit (0, 255, (int)std::lround (v * f)); };
            data.setPixelColour (
                x, y, juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha()));
        }
}

void addGrain (juce::Image& image, juce::Rectangle<int> area, float amount, uint64_t seed)
{
    // The factor stays within 1 - amount and 1 + amount. Repeating the call with the same seed
    // deepens the same pattern instead of adding a new one.
    forEachPixel (image, area, [&] (int x, int y) { return 1.0f + amount * (hash01 (x, y, seed) * 2.0f - 1.0f); });
}

void addBrushing (juce::Image& image, juce::Rectangle<int> area, float amount, uint64_t seed)
{
    // Each row carries its own streak pattern: long smooth streaks plus fine scratches that
    // stay in their row, the way a brushed plate looks under a raking light.
    forEachPixel (image, area,
                  [&] (int x, int y)
                  {
                      const auto row = hash01 (y, 7, seed) * 2.0f - 1.0f;
                      // Dividing x by 180 makes streaks about 180 pixels long, and the y term
                      // moves each row to another stretch of the noise, so rows do not line up.
                      // The two layers below do the same at 35 and 6 pixels.
                      const auto longStreak = valueNoise1 ((float)x / 180.0f + (float)y * 13.1f, seed + 1);
                      const auto midStreak = valueNoise1 ((float)x / 35.0f + (float)y * 7.7f, seed + 2);
                      const auto fine = valueNoise1 ((float)x / 6.0f + (float)y * 3.3f, seed + 3);
                      // The long streaks are scaled by the row's own value, so their strength and
                      // sign vary from row to row. The weights add up to 1.1, so the brightness
                      // changes by at most 1.1 * amount.
                      const auto v = 0.35f * row + 0.3f * longStreak * row + 0.25f * midStreak + 0.2f * fine;
                      return 1.0f + amount * v;
                  });
}

void softShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                 juce::Point<float> offset)
{
    // A radius below 0.5 would round to 0, and DropShadow needs a positive one. Offsets are
    // rounded to whole pixels, so very small ones vanish.
    juce::DropShadow (colour, std::max (1, juce::roundToInt (radius)),
                      {juce::roundToInt (offset.x), juce::roundToInt (offset.y)})
        .drawForPath (g, path);
}

juce::Image stackFrames (const std::vector<juce::Image>& frames)
{
    // The list must not be empty, and the first frame sets the size for all. With frames 64 high,
    // frame 2 starts at y = 128.
    jassert (!frames.empty());
    const auto w = frames.front().getWidth(), h = frames.front().getHeight();
    auto strip = newImage (w, h * (int)frames.size(), true);
    juce::Graphics g (strip);
    for (size_t i = 0; i < frames.size(); ++i)
        g.drawImageAt (frames[i], 0, (int)i * h);
    return strip;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so without this the new picture would land
    // behind the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

bool writeJpeg (const juce::Image& image, const juce::File& file, float quality)
{
    file.getParentDirectory().createDirectory();
    // Deleted first for the same reason as in writePng.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return false;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    return jpeg.writeImageToStream (image, out);
}

juce::Image flatten (const juce::Image& image, juce::Colour background)
{
    auto out = newImage (image.getWidth(), image.getHeight(), false);
    juce::Graphics g (out);
    g.fillAll (background);
    g.drawImageAt (image, 0, 0);
    return out;
}

// --------------------------------------------------------------------------------------------

void drawTextAt (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Point<float> centre,
                 juce::Colour colour, float kerning)
{
    const auto f = font.withExtraKerningFactor (kerning);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, text, 0.0f, 0.0f);
    // Centre on the cap height rather than the line box, so numbers sit where they are aimed.
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    // The text is laid out at the origin, measured, and then moved by the distance between its
    // centre and the wanted one.
    glyphs.moveRangeOfGlyphs (0, -1, centre.x - bounds.getCentreX(), centre.y - bounds.getCentreY());
    g.setColour (colour);
    glyphs.draw (g);
}

void printText (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Point<float> centre,
                juce::Colour ink, float kerning)
{
    // The offset grows with the type size: at height 40 it is one unit right and down. The faint
    // dark copy is drawn first, so the ink covers all but its edge.
    const auto lift = font.getHeight() * 0.025f;
    drawTextAt (g, font, text, centre.translated (lift, lift), juce::Colours::black.withAlpha (0.18f), kerning);
    drawTextAt (g, font, text, centre, ink, kerning);
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float r, float slotAngle, juce::Colour tint)
{
    juce::Path head;
    head.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    softShadow (g, head, juce::Colours::black.withAlpha (0.55f), r * 0.35f, {r * 0.12f, r * 0.18f});

    // Countersink: a dark ring, lit on its lower right edge.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), c.x - r, c.y - r,
                                             juce::Colours::white.withAlpha (0.25f), c.x + r, c.y + r, false));
    // Reaches 12% beyond the head, which is painted over it next, so only a thin rim stays
    // visible.
    g.fillEllipse (c.x - r * 1.12f, c.y - r * 1.12f, r * 2.24f, r * 2.24f);

    // Domed head.
    juce::ColourGradient dome (tint.brighter (0.9f), c.x - r * 0.45f, c.y - r * 0.5f, tint.darker (0.9f),
                               c.x + r * 0.9f, c.y + r * 0.9f, true);
    dome.addColour (0.45, tint);
    g.setGradientFill (dome);
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);

    // The slot: a dark cut with a lit far wall.
    const auto d = juce::Point<float> (std::cos (slotAngle), std::sin (slotAngle)) * (r * 0.86f);
    // slotAngle is in radians from the x axis, unlike polar, where 0 is upright. The slot runs
    // 0.86 r to each side and so ends inside the head.
    juce::Line<float> slot (c - d, c + d);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawLine (slot.withShortenedStart (0).toFloat().withLengthenedEnd (0), r * 0.26f);
    g.setColour (juce::Colour (0xff0c0c0c));
    // Narrower than the light line and shifted up and left, so a light edge remains at the lower
    // right. For r = 10 the widths are 2.6 and 2.2 and the shift is 0.4 by 0.6.
    g.drawLine (juce::Line<float> (slot.getStart().translated (-r * 0.04f, -r * 0.06f),
                                   slot.getEnd().translated (-r * 0.04f, -r * 0.06f)),
                r * 0.22f);
}
} // namespace artgen
