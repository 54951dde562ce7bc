// QM-33's parameters as a host sees them, its factory presets, and what reaches the model.
#include "plugin/session/Session.h"
#include "products/qm33/QM33AudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Throws on an unknown id, so a misspelt one fails its test with a message instead of
// dereferencing null.
juce::RangedAudioParameter& parameter (QM33AudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *p;
}

// Formats through the normalised value, as a host does. The length limit of 1024 keeps the text
// from being cut.
juce::String textFor (QM33AudioProcessor& processor, const char* id, float plainValue)
{
    auto& p = parameter (processor, id);
    return p.getText (p.convertTo0to1 (plainValue), 1024);
}

// The host call takes 0 to 1, so the value is converted first: 44 on Gain's linear 0 to 100 range
// is sent as 0.44.
void setPlain (QM33AudioProcessor& processor, const char* id, float plainValue)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}
} // namespace

TEST (QM33Parameters, LayoutOrderNamesAndDefaultTexts)
{
    QM33AudioProcessor processor;
    struct Row
    {
        const char* id;
        const char* name;
        const char* defaultText;
        const char* label;
    };
    // Row order is the order in which the processor lists its parameters; row i is compared with
    // parameter i.
    const Row rows[] = {
        {"peakReduction", "Peak Reduction", "0.0", ""},
        {"gain", "Gain", "30.0", ""},
        {"mode", "Mode", "Compress", ""},
        {"emphasis", "Emphasis", "50.0", ""},
        {"mix", "Mix", "100 %", "%"},
        {"colour", "Colour", "On", ""},
        {"meter", "Meter", "GR", ""},
        {"power", "Power", "On", ""},
    };

    const auto& all = processor.getParameters();
    // Further parameters may follow these rows, but fewer would make the loop index past the end.
    ASSERT_GE (all.size(), (int)std::size (rows));
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[(int)i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id);
        EXPECT_EQ (p->getName (100), rows[i].name);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024), rows[i].defaultText) << rows[i].id;
        // A new processor must already stand at its defaults, so the current text equals the
        // default text.
        EXPECT_EQ (p->getCurrentValueAsText(), rows[i].defaultText) << rows[i].id;
        EXPECT_EQ (p->getLabel(), rows[i].label) << rows[i].id;
        // JUCE orders Audio Unit parameters by version hint first, so a different hint on one of
        // them would move it in such hosts.
        EXPECT_EQ (p->getVersionHint(), 1) << rows[i].id;
    }
}

TEST (QM33Parameters, RangesAndSteps)
{
    QM33AudioProcessor processor;
    const std::pair<const char*, float> steps[] = {
        {"peakReduction", 0.01f}, {"gain", 0.01f}, {"emphasis", 0.1f}, {"mix", 0.1f}};
    for (const auto& [id, step] : steps)
    {
        const auto& range = parameter (processor, id).getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f) << id;
        EXPECT_EQ (range.end, 100.0f) << id;
        EXPECT_FLOAT_EQ (range.interval, step) << id;
        // A skew of 1 makes the range linear: half the host's travel is 50.
        EXPECT_EQ (range.skew, 1.0f) << id;
    }
    EXPECT_EQ (parameter (processor, "mode").getNumSteps(), 2);
    EXPECT_EQ (parameter (processor, "meter").getNumSteps(), 3);
}

TEST (QM33Parameters, ValueTexts)
{
    QM33AudioProcessor processor;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The cases sit on rounding ties. Mix goes to the even whole number, 45.5 to 46 but 44.5 to
    // 44. Peak Reduction rounds 2.35 up to 2.4, although the nearest float lies just below the
    // tie.
    const Case cases[] = {
        {"peakReduction", 0.05f, "0.1"}, {"peakReduction", 2.35f, "2.4"}, {"peakReduction", 100.0f, "100.0"},
        {"gain", 30.0f, "30.0"},         {"gain", 51.5f, "51.5"},         {"emphasis", 62.3f, "62.3"},
        {"mix", 45.5f, "46 %"},          {"mix", 44.5f, "44 %"},          {"mix", 0.0f, "0 %"},
        {"mode", 1.0f, "Limit"},         {"meter", 0.0f, "Output +10"},   {"meter", 2.0f, "Output +4"},
        {"colour", 0.0f, "Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFor (processor, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (QM33Parameters, ParametersReachTheModelOncePushed)
{
    QM33AudioProcessor processor;
    setPlain (processor, "peakReduction", 62.5f);
    setPlain (processor, "gain", 44.0f);
    setPlain (processor, "mode", 1.0f);
    setPlain (processor, "emphasis", 12.3f);
    setPlain (processor, "colour", 0.0f);
    // Setting a parameter changes the processor's state; this call carries the values to the
    // model. It is made by hand because no audio block runs here.
    processor.pushParametersToModel();

    const auto& pushed = processor.model.getParameters();
    // The tolerance allows for the rounding of the trip through 0 to 1 and back.
    EXPECT_NEAR (pushed.peakReduction, 62.5f, 1.0e-3f);
    EXPECT_NEAR (pushed.gain, 44.0f, 1.0e-3f);
    EXPECT_EQ (pushed.mode, 1);
    EXPECT_NEAR (pushed.emphasis, 12.3f, 1.0e-3f);
    EXPECT_FALSE (pushed.colour);

    // Both switches go back the other way, so a push that worked once, or in one direction, would
    // fail here.
    setPlain (processor, "mode", 0.0f);
    setPlain (processor, "colour", 1.0f);
    processor.pushParametersToModel();
    EXPECT_EQ (processor.model.getParameters().mode, 0);
    EXPECT_TRUE (processor.model.getParameters().colour);
}

TEST (QM33Parameters, IdentityOfTheProduct)
{
    QM33AudioProcessor processor;
    EXPECT_EQ (processor.getName(), "QM-33");
    // The state tree's type becomes the tag name when the state is written as XML, and it has no
    // hyphen, unlike the product name.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "QM33");
}

TEST (QM33FactoryPresets, MenuOrderAndCategories)
{
    // Position matters as well as name, since a session loads a factory preset by its index: 0 is
    // Default and 16 is Clean Limit.
    const std::pair<const char*, const char*> expected[] = {
        {"", "Default"},
        {"Vocals", "Vocal Leveler"},
        {"Vocals", "Vocal Upfront"},
        {"Vocals", "Gentle Vocal"},
        {"Vocals", "Vocal Limit"},
        {"Bass", "Bass Even"},
        {"Bass", "Bass Sustain"},
        {"Drums", "Room Squash"},
        {"Drums", "Parallel Drums"},
        {"Drums", "Snare Body"},
        {"Bus", "Mix Glue"},
        {"Bus", "Parallel Bus"},
        {"Instruments", "Acoustic Guitar"},
        {"Instruments", "Piano Smooth"},
        {"Instruments", "Pad Leveler"},
        {"Clean", "Clean Leveler"},
        {"Clean", "Clean Limit"},
    };
    const auto presets = QM33AudioProcessor::createFactoryPresets();
    ASSERT_EQ (presets.size(), std::size (expected));
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].category, expected[i].first) << i;
        EXPECT_EQ (presets[i].name, expected[i].second) << i;
    }
    // Default stores no values of its own; loading it relies on the parameters' defaults.
    EXPECT_TRUE (presets.front().values.empty());
}

TEST (QM33FactoryPresets, ValuesAreSessionParametersWithinRange)
{
    QM33AudioProcessor processor;
    for (const auto& preset : QM33AudioProcessor::createFactoryPresets())
    {
        // A new map for each preset: an id may recur across presets but not within one. A missing
        // entry starts at 0, so the first sighting counts 1 and a repeat 2.
        std::map<juce::String, int> seen;
        for (const auto& v : preset.values)
        {
            // Power and the meter selector belong to the session's user, not to a sound, so a
            // preset must not carry them.
            EXPECT_NE (v.id, "power") << preset.name;
            EXPECT_NE (v.id, "meter") << preset.name;
            EXPECT_EQ (++seen[v.id], 1) << preset.name << " sets " << v.id << " twice";

            auto* p = processor.parameters.getParameter (v.id);
            // Stops here on an unknown id, before the range is read through the pointer.
            ASSERT_NE (p, nullptr) << preset.name << ": " << v.id;
            const auto& range = p->getNormalisableRange();
            EXPECT_GE (v.value, range.start) << preset.name << ": " << v.id;
            EXPECT_LE (v.value, range.end) << preset.name << ": " << v.id;
            // Every stored value is one the parameter can hold exactly.
            EXPECT_NEAR (range.snapToLegalValue (v.value), v.value, 1.0e-4f) << preset.name << ": " << v.id;
        }
    }
}

TEST (QM33FactoryPresets, SpotValues)
{
    const auto presets = QM33AudioProcessor::createFactoryPresets();
    // Gathers a preset's values by name. An unknown name gives an empty map, which fails the
    // comparisons below.
    auto valuesOf = [&] (const char* name)
    {
        std::map<juce::String, float> values;
        for (const auto& preset : presets)
            if (preset.name == name)
                for (const auto& v : preset.values)
                    values[v.id] = v.value;
        return values;
    };

    using Values = std::map<juce::String, float>;
    // Whole maps are compared, so an extra or missing entry fails as surely as a wrong number.
    EXPECT_EQ (valuesOf ("Clean Limit"),
               (Values{{"peakReduction", 60.5f}, {"gain", 43.5f}, {"mode", 1.0f}, {"colour", 0.0f}}));
    EXPECT_EQ (valuesOf ("Parallel Drums"),
               (Values{{"peakReduction", 65.0f}, {"gain", 52.0f}, {"mode", 1.0f}, {"mix", 45.0f}}));
    EXPECT_EQ (valuesOf ("Mix Glue"), (Values{{"peakReduction", 24.0f}, {"gain", 28.5f}, {"emphasis", 40.0f}}));
}

TEST (QM33FactoryPresets, LoadingPresetsLeavesPowerAndMeterAlone)
{
    QM33AudioProcessor processor;
    // The last list names the parameters that loading a preset must leave as they are.
    qm::Session session (processor.parameters,
                         {"QM-33", QM33AudioProcessor::createFactoryPresets(), {"power", "meter"}});
    EXPECT_EQ (session.getPresetName(), "Default");

    auto plain = [&] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };
    // Both are moved off their defaults, On and GR, so that a preset load that reset them would
    // show at the end.
    setPlain (processor, "power", 0.0f);
    setPlain (processor, "meter", 2.0f);

    const auto presets = QM33AudioProcessor::createFactoryPresets();
    // Looked up by name, so this test does not depend on the menu order.
    const auto cleanLimit =
        (int)std::distance (presets.begin(), std::find_if (presets.begin(), presets.end(),
                                                           [] (auto& p) { return p.name == "Clean Limit"; }));
    session.loadFactoryPreset (cleanLimit);
    EXPECT_EQ (session.getPresetName(), "Clean Limit");
    EXPECT_EQ (textFor (processor, "mode", plain ("mode")), "Limit");
    EXPECT_EQ (plain ("colour"), 0.0f);
    EXPECT_NEAR (plain ("peakReduction"), 60.5f, 1.0e-3f);
    EXPECT_NEAR (plain ("gain"), 43.5f, 1.0e-3f);

    // Default has no values, yet mode, colour and Peak Reduction must return from 1, 0 and 60.5 to
    // 0, 1 and 0: a parameter the preset does not list goes to its default.
    session.loadFactoryPreset (0);
    EXPECT_EQ (plain ("mode"), 0.0f);
    EXPECT_EQ (plain ("colour"), 1.0f);
    EXPECT_NEAR (plain ("emphasis"), 50.0f, 1.0e-3f);
    EXPECT_NEAR (plain ("mix"), 100.0f, 1.0e-3f);
    EXPECT_NEAR (plain ("peakReduction"), 0.0f, 1.0e-3f);

    // Checked after both loads, so neither the preset with values nor the empty one may have
    // touched them.
    EXPECT_EQ (plain ("power"), 0.0f);
    EXPECT_EQ (plain ("meter"), 2.0f);
}
