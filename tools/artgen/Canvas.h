#pragma once

// Drawing helpers shared by every picture artgen makes: a seeded random source, the panel
// fonts, a small lighting model for machined parts, surface textures and file output.
// Everything is deterministic: the same build draws the same bytes on every run.
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace artgen
{
constexpr float pi = 3.14159265358979f;

inline float degToRad (float d)
{
    return d * pi / 180.0f;
}

/** Point on a circle at a rotary angle: 0 is upright, positive angles turn clockwise. */
inline juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle)};
}

/** splitmix64: a small, fast generator with a fixed sequence per seed. */
class Rng
{
public:
    explicit Rng (uint64_t seed)
        : state (seed)
    {
    }
    uint64_t next();
    float uniform();       // 0..1
    float signedUniform(); // -1..1

private:
    uint64_t state;
};

/** A stateless hash of integer coordinates to 0..1, for textures that must not depend on the
    order in which pixels are visited. */
float hash01 (int64_t a, int64_t b, uint64_t seed);

/** Smooth 1D value noise (about one feature per unit of x), -1..1. */
float valueNoise1 (float x, uint64_t seed);

/** Smooth 2D value noise, -1..1. */
float valueNoise2 (float x, float y, uint64_t seed);

// --------------------------------------------------------------------------------------------
// Fonts

struct Fonts
{
    juce::Typeface::Ptr medium, semiBold;

    juce::Font font (float height, bool semi) const;
};

/** Loads BarlowCondensedMedium.ttf and BarlowCondensedSemiBold.ttf from the folder. */
juce::Result loadFonts (const juce::File& folder, Fonts& fonts);

// --------------------------------------------------------------------------------------------
// Lighting: x to the right, y down, z towards the viewer. The light comes from the top left.

struct Vec3
{
    float x = 0, y = 0, z = 0;
    Vec3 operator+ (Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator- (Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator* (float s) const { return {x * s, y * s, z * s}; }
    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 normalised() const
    {
        const auto l = std::sqrt (x * x + y * y + z * z);
        return l > 0 ? Vec3{x / l, y / l, z / l} : Vec3{0, 0, 1};
    }
};

Vec3 lightDirection();

/** How a surface answers the light. Colours are linear 0..1 triples. */
struct Material
{
    Vec3 albedo{0.5f, 0.5f, 0.5f};
    float ambient = 0.25f;
    float diffuse = 0.75f;
    float specular = 0.3f;
    float shininess = 30.0f;
    float metal = 0.0f;      // share of an environment reflection (bright above, dark below)
    int grainMode = 0;       // 0 none, 1 concentric (spun), 2 horizontal (brushed)
    float anisotropy = 0.0f; // share of the brushed highlight
    float grain = 0.0f;      // texture depth
};

/** Colour of a surface point with normal n; tangent is the brushing direction (for grainMode). */
Vec3 shade (const Material& m, Vec3 n, Vec3 tangent);

/** A pixel sample of a procedural part: coverage 0..1 and a premultiplied colour. */
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;
};

inline juce::PixelARGB toPixel (Rgba c)
{
    auto clamp8 = [] (float v) { return (juce::uint8)juce::jlimit (0, 255, (int)std::lround (v * 255.0f)); };
    const auto a = clamp8 (c.a);
    auto ch = [&] (float v) { return (juce::uint8)std::min ((int)a, (int)clamp8 (v)); };
    return juce::PixelARGB (a, ch (c.r), ch (c.g), ch (c.b));
}

/** Composites a procedural part over an image: the function returns the premultiplied colour
    of one sub-sample at (x, y) in pixel coordinates; each pixel averages ss x ss sub-samples
    inside the area. */
void renderProcedural (juce::Image& image, juce::Rectangle<int> area, int ss,
                       const std::function<Rgba (float x, float y)>& sample);

// --------------------------------------------------------------------------------------------
// Images

juce::Image newImage (int width, int height, bool alpha);

/** Multiplies the colour of every pixel in the area by (1 + amount x noise), noise per pixel. */
void addGrain (juce::Image& image, juce::Rectangle<int> area, float amount, uint64_t seed);

/** Horizontal brushing: long streaks along x, fine and coarse, as a brightness change. */
void addBrushing (juce::Image& image, juce::Rectangle<int> area, float amount, uint64_t seed);

/** A soft shadow of the path. */
void softShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                 juce::Point<float> offset);

/** Frames of equal size stacked from the top, frame 0 first. */
juce::Image stackFrames (const std::vector<juce::Image>& frames);

bool writePng (const juce::Image& image, const juce::File& file);
bool writeJpeg (const juce::Image& image, const juce::File& file, float quality);

/** Image with its colour made opaque on a background (for JPEG output). */
juce::Image flatten (const juce::Image& image, juce::Colour background);

// --------------------------------------------------------------------------------------------
// Printing on plates

/** Text centred on a point, one line, with extra kerning. */
void drawTextAt (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Point<float> centre,
                 juce::Colour colour, float kerning = 0.0f);

/** Silk-screened text: the ink slightly translucent with a faint lift on the lit side. */
void printText (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Point<float> centre,
                juce::Colour ink, float kerning = 0.0f);

/** A slotted screw head with its countersink, lit from the top left. */
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle, juce::Colour tint);
} // namespace artgen
