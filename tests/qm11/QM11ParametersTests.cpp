// QM-11's own parameters and factory presets.
#include "products/qm11/QM11AudioProcessor.h"

#include <gmock/gmock.h>

namespace
{
// Checks the parameters and factory presets of QM11AudioProcessor through JUCE's own interface.
// Tests that look at parameters build a fresh processor, then use two helpers: one finds a
// parameter object by ID, for its range, text and normalised position, and the other reads the
// current value in plain units. The preset tests call the static createFactoryPresets and need a
// processor only to look up ranges.
juce::RangedAudioParameter& parameter (QM11AudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// Reads the atomic that holds the value in plain units, so an attack of 200 us comes back as 200
// and not as a position between 0 and 1.
float plain (QM11AudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (QM11Parameters, OrderIdsAndDefaults)
{
    QM11AudioProcessor processor;
    // Rows are compared by index, so they must stand in the order in which the processor lists its
    // parameters. Choices and switches are floats too: ratio 0 reads "4:1" and colour 1 reads
    // "On".
    const struct
    {
        const char* id;
        float defaultPlain;
        const char* defaultText;
    } expected[] = {
        {"input", 0.0f, "0.0 dB"},     {"output", 0.0f, "0.0 dB"}, {"attack", 200.0f, "200 us"},
        {"release", 300.0f, "300 ms"}, {"ratio", 0.0f, "4:1"},     {"mix", 100.0f, "100 %"},
        {"colour", 1.0f, "On"},        {"meter", 0.0f, "GR"},      {"power", 1.0f, "On"},
    };

    const auto& params = processor.getParameters();
    // Stops the test here on a wrong count, because the loop indexes nine entries.
    ASSERT_EQ (params.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getVersionHint(), 1) << expected[i].id;
        EXPECT_FLOAT_EQ (plain (processor, expected[i].id), expected[i].defaultPlain) << expected[i].id;
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].defaultText) << expected[i].id;
    }
}

TEST (QM11Parameters, SkewedTimesPutTheirCentreMidway)
{
    QM11AudioProcessor processor;
    // JUCE derives the skew as log(0.5) / log((centre - start) / (end - start)). An attack range
    // of 20 to 800 us centred on 150 gives log(0.5) / log(130 / 780) = 0.386853; a release range
    // of 50 to 1100 ms centred on 300 gives log(0.5) / log(250 / 1050) = 0.483001.
    EXPECT_NEAR (parameter (processor, "attack").convertTo0to1 (150.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (parameter (processor, "release").convertTo0to1 (300.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (parameter (processor, "attack").getNormalisableRange().skew, 0.386853f, 1.0e-5f);
    EXPECT_NEAR (parameter (processor, "release").getNormalisableRange().skew, 0.483001f, 1.0e-5f);
}

TEST (QM11Parameters, ValuesSnapAndReadAsTheyShould)
{
    // Storage and text round separately: the input gain snaps to 12.3 when set, while an attack of
    // 199.6 is stored as it is and only its text is rounded to 200.
    const struct
    {
        const char* id;
        float set;
        float stored;
        const char* text;
    } cases[] = {
        {"input", 12.26f, 12.3f, "12.3 dB"},  {"output", -3.5f, -3.5f, "-3.5 dB"},
        {"attack", 199.6f, 199.6f, "200 us"}, {"release", 1100.0f, 1100.0f, "1100 ms"},
        {"mix", 40.0f, 40.0f, "40 %"},        {"mix", 44.5f, 44.5f, "44 %"}, // halves to even
        {"mix", 45.5f, 45.5f, "46 %"},        {"ratio", 4.0f, 4.0f, "All"},
        {"meter", 3.0f, 3.0f, "Off"},         {"colour", 0.0f, 0.0f, "Off"},
    };

    for (const auto& c : cases)
    {
        // A new processor for each row keeps one case from inheriting the value of another; "mix"
        // appears three times.
        QM11AudioProcessor processor;
        auto& p = parameter (processor, c.id);
        // Sets the value by its normalised position, as a host does. The trip there and back costs
        // a little float precision, which the tolerance on the next line allows for.
        p.setValueNotifyingHost (p.convertTo0to1 (c.set));
        EXPECT_NEAR (plain (processor, c.id), c.stored, 1.0e-3f) << c.id << " " << c.set;
        EXPECT_EQ (p.getCurrentValueAsText(), c.text) << c.id << " " << c.set;
    }
}

TEST (QM11Parameters, FloatLabelsAreTheUnits)
{
    QM11AudioProcessor processor;
    const std::pair<const char*, const char*> labels[] = {
        {"input", "dB"}, {"output", "dB"}, {"attack", "us"}, {"release", "ms"},
        {"mix", "%"},    {"ratio", ""},    {"colour", ""},   {"power", ""},
    };
    for (const auto& [id, label] : labels)
        EXPECT_EQ (parameter (processor, id).getLabel(), label) << id;
}

TEST (QM11FactoryPresets, SixteenPresetsInMenuOrder)
{
    const auto presets = QM11AudioProcessor::createFactoryPresets();
    // Guards the fixed indices below, up to presets[15].
    ASSERT_EQ (presets.size(), 16u);

    const char* names[] = {"Default",        "Vocal Forward", "Vocal Grab",     "Rap Vocal",
                           "Snare Snap",     "Kick Punch",    "Room Smash",     "Parallel Smash",
                           "Bass Grip",      "Bass Even",     "Drum Bus Punch", "Mix Bite",
                           "Guitar Sustain", "Piano Control", "Peak Catcher",   "Clean Control"};
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (presets[i].name, names[i]);

    EXPECT_TRUE (presets[0].category.isEmpty());
    EXPECT_TRUE (presets[0].values.empty());
    EXPECT_EQ (presets[1].category, "Vocals");
    EXPECT_EQ (presets[15].category, "Clean");
}

TEST (QM11FactoryPresets, ValuesAreListedInParameterOrderAndInRange)
{
    QM11AudioProcessor processor;
    const juce::StringArray order{"input", "output", "attack", "release", "ratio", "mix", "colour"};

    for (const auto& preset : QM11AudioProcessor::createFactoryPresets())
    {
        // Starting at -1 lets "input", index 0, come first. Because each index must be strictly
        // greater than the last, a repeated ID fails as well as a misplaced one, while gaps such
        // as 0, 2, 4 pass.
        int last = -1;
        for (const auto& v : preset.values)
        {
            const int index = order.indexOf (v.id);
            ASSERT_GE (index, 0) << preset.name << ": " << v.id; // never "power" or "meter"
            EXPECT_GT (index, last) << preset.name;
            last = index;
            const auto range = parameter (processor, v.id.toRawUTF8()).getNormalisableRange();
            EXPECT_GE (v.value, range.start) << preset.name << ": " << v.id;
            EXPECT_LE (v.value, range.end) << preset.name << ": " << v.id;
        }
    }
}

TEST (QM11FactoryPresets, SpotValues)
{
    const auto presets = QM11AudioProcessor::createFactoryPresets();
    // Turns a preset's values into pairs, which compare with ==, so one check covers IDs, values,
    // order and length.
    auto valuesOf = [] (const qm::FactoryPreset& p)
    {
        std::vector<std::pair<juce::String, float>> v;
        for (const auto& pv : p.values)
            v.emplace_back (pv.id, pv.value);
        return v;
    };
    using V = std::vector<std::pair<juce::String, float>>;
    // Index 6 is "Room Smash" in the menu order tested above. Ratio 4 is the choice that reads
    // "All".
    EXPECT_EQ (valuesOf (presets[6]),
               (V{{"input", 17.0f}, {"output", 0.0f}, {"attack", 20.0f}, {"release", 60.0f}, {"ratio", 4.0f}}));
    EXPECT_EQ (valuesOf (presets[7]), (V{{"input", 16.5f},
                                         {"output", 2.0f},
                                         {"attack", 20.0f},
                                         {"release", 80.0f},
                                         {"ratio", 4.0f},
                                         {"mix", 40.0f}}));
    // Mix is left out here and colour follows ratio directly, so a preset need not list every
    // parameter.
    EXPECT_EQ (valuesOf (presets[15]), (V{{"input", 1.5f},
                                          {"output", 8.0f},
                                          {"attack", 250.0f},
                                          {"release", 350.0f},
                                          {"ratio", 0.0f},
                                          {"colour", 0.0f}}));
    EXPECT_EQ (valuesOf (presets[14]),
               (V{{"input", -3.0f}, {"output", 7.5f}, {"attack", 20.0f}, {"release", 100.0f}, {"ratio", 3.0f}}));
}
