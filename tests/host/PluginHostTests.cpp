// The built plug-in bundles as a VST3 host sees them, through build/out/bin/qm-host. Runs over
// every product of tests/shell/ProductTable.cpp.
#include "BufferChecks.h"
#include "ProductTable.h"
#include "plugin/session/StateChunk.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace qm::test
{
namespace
{
    juce::File hostProgram()
    {
        return builtProgram ("qm-host");
    }

    // A reply that is not a JSON object is recorded as a failure along with both output streams,
    // yet it is still returned: the fatal ASSERT macros need a void function. Lookups on such a
    // value give void vars, so the caller runs on and its own checks fail too.
    juce::var parseJson (const ProcessResult& result)
    {
        auto parsed = juce::JSON::parse (result.out);
        EXPECT_TRUE (parsed.isObject()) << result.out << result.err;
        return parsed;
    }

    /** The samples of a 32-bit float WAV file as qm-host writes it; no channels when it is not one. */
    juce::AudioBuffer<float> readFloatWav (const juce::File& file)
    {
        juce::MemoryBlock data;
        // The two tag comparisons below read bytes 0 to 11, so a shorter file has to be turned
        // away first.
        if (!file.loadFileAsData (data) || data.getSize() < 12)
            return {};
        const auto* bytes = static_cast<const char*> (data.getData());
        const auto size = data.getSize();
        if (memcmp (bytes, "RIFF", 4) != 0 || memcmp (bytes + 8, "WAVE", 4) != 0)
            return {};

        int channels = 0, bits = 0;
        // Each chunk has an 8-byte header, a tag and a little-endian size, followed by its body.
        // The walk ends when no whole header is left, and the file then counts as having no
        // samples.
        for (size_t pos = 12; pos + 8 <= size;)
        {
            const size_t chunkSize = juce::ByteOrder::littleEndianInt (bytes + pos + 4);
            const char* body = bytes + pos + 8;
            // The loop condition guarantees pos + 8 <= size, so this subtraction cannot wrap. A
            // chunk that claims more bytes than remain rejects the whole file, which keeps every
            // later read of the body inside the loaded data.
            if (chunkSize > size - pos - 8)
                return {};
            if (memcmp (bytes + pos, "fmt ", 4) == 0 && chunkSize >= 16)
            {
                // The channel count sits at byte 2 of the format body and the bit depth at bytes
                // 14 and 15, hence the minimum of 16 bytes above.
                channels = juce::ByteOrder::littleEndianShort (body + 2);
                bits = juce::ByteOrder::littleEndianShort (body + 14);
            }
            else if (memcmp (bytes + pos, "data", 4) == 0 && channels > 0 && bits == 32)
            {
                // Reached only once a format chunk has given a channel count and 32 bits; a data
                // chunk before that is skipped like an unknown one. A frame is 4 bytes per
                // channel, so 384000 bytes of stereo make 48000 frames, and an incomplete last
                // frame is dropped.
                const int frames = (int)(chunkSize / (size_t)(4 * channels));
                juce::AudioBuffer<float> buffer (channels, frames);
                for (int i = 0; i < frames; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        // Samples are interleaved: frame 3 of channel 1 in a stereo file is word
                        // 7, at byte 28. The word is read as little-endian and its bits are then
                        // copied into the float, so no numeric conversion takes place.
                        const auto word = juce::ByteOrder::littleEndianInt (body + 4 * (i * channels + ch));
                        float value;
                        memcpy (&value, &word, sizeof (value));
                        buffer.setSample (ch, i, value);
                    }
                return buffer;
            }
            // Chunks start at even offsets, so an odd body is followed by one pad byte that its
            // size does not count: a 5-byte body moves the position by 8 + 5 + 1 = 14.
            pos += 8 + chunkSize + (chunkSize & 1);
        }
        return {};
    }

    // The property names of a JSON object, or nothing for any other value. Comparing the whole
    // list lets a test notice an unexpected entry as well as a missing one.
    std::vector<std::string> keys (const juce::var& v)
    {
        std::vector<std::string> k;
        if (auto* o = v.getDynamicObject())
            for (auto& p : o->getProperties())
                k.push_back (p.name.toString().toStdString());
        return k;
    }
} // namespace

// Each test runs once per product row. Expected values come from GetParam(), and what is checked
// against them comes from the bundle's files or from the exit code, output and files of a qm-host
// run.
class PluginHost : public ::testing::TestWithParam<ProductRow>
{
protected:
    juce::File bundle() const { return outDir().getChildFile ("vst3").getChildFile (GetParam().bundle); }

    // The exit code is left for the caller to check, because some tests expect the run to fail.
    ProcessResult host (const juce::StringArray& args) { return runProcess (hostProgram(), args, {}, {}, 120000); }

    /** The info report, fetched once per product. */
    const juce::var& info()
    {
        // GoogleTest builds a new fixture object for each test, so the cache is static to outlive
        // them. Map entries do not move when others are added, which keeps the returned reference
        // valid. An entry is void until a report has been parsed, so output that is not JSON leads
        // to another attempt at the next call.
        static std::map<std::string, juce::var> cache;
        auto& entry = cache[GetParam().name.toStdString()];
        if (entry.isVoid())
        {
            auto result = host ({"info", bundle().getFullPathName()});
            EXPECT_EQ (result.exitCode, 0) << result.err;
            entry = parseJson (result);
        }
        return entry;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing build shows up
        // as one of these two messages and not as a row of failed lookups.
        ASSERT_TRUE (hostProgram().existsAsFile()) << "build qm_host first";
        ASSERT_TRUE (bundle().isDirectory()) << "build the plug-in first";
    }
};

TEST_P (PluginHost, IdentityAsTheHostSeesIt)
{
    // Identity is checked at three levels of the same report: the plug-in description, the
    // module's factory and exports, and every class the factory lists.
    const auto& report = info();
    const auto& d = report["description"];
    EXPECT_EQ (d["name"].toString(), GetParam().name);
    EXPECT_EQ (d["manufacturer"].toString(), "Quillmere");
    EXPECT_EQ (d["version"].toString(), "1.0.1");
    EXPECT_EQ (d["category"].toString(), "Fx|Dynamics");
    EXPECT_FALSE ((bool)d["isInstrument"]);

    const auto& factory = report["module"]["factory"];
    EXPECT_EQ (factory["vendor"].toString(), "Quillmere");
    EXPECT_EQ (factory["url"].toString(), "");
    EXPECT_EQ (factory["email"].toString(), "");
    EXPECT_TRUE ((bool)factory["unicode"]);

    const auto& exports = report["module"]["exports"];
    EXPECT_TRUE ((bool)exports["GetPluginFactory"]);
#if JUCE_WINDOWS
    // A Windows module is entered through InitDll and ExitDll.
    EXPECT_TRUE ((bool)exports["InitDll"]);
    EXPECT_TRUE ((bool)exports["ExitDll"]);
#else
    // Modules on Linux are entered and left through this pair instead.
    EXPECT_TRUE ((bool)exports["ModuleEntry"]);
    EXPECT_TRUE ((bool)exports["ModuleExit"]);
#endif

    // The code is derived from the product name: the dashes go and QM becomes Qm, so QM-11 gives
    // Qm11 and each class must report the codes "Qlmr Qm11".
    const auto pluginCode = GetParam().name.replace ("-", "").replace ("QM", "Qm");
    std::vector<std::string> categories;
    for (const auto& c : *report["module"]["classes"].getArray())
    {
        // Gathered here because the loop checks classes one at a time and cannot tell whether one
        // is absent or listed twice.
        categories.push_back (c["category"].toString().toStdString());
        EXPECT_EQ (c["codes"].toString(), "Qlmr " + pluginCode);
        EXPECT_EQ (c["name"].toString(), GetParam().name);
        EXPECT_EQ (c["vendor"].toString(), "Quillmere");
        EXPECT_EQ (c["version"].toString(), "1.0.1");
        EXPECT_EQ (c["sdkVersion"].toString(), "VST 3.8.0");
        if (c["category"].toString() == "Audio Module Class")
        {
            EXPECT_TRUE (c["cid"].toString().startsWith ("ABCDEF019182FAEB"))
                << c["cid"].toString(); // JUCE's component id
            EXPECT_EQ (c["subCategories"].toString(), "Fx|Dynamics");
        }
    }
    // Exactly one of each, in either order.
    EXPECT_THAT (categories, ::testing::UnorderedElementsAre ("Audio Module Class", "Component Controller Class"));
}

TEST_P (PluginHost, BundleLayoutAndModuleInfo)
{
    // A VST3 host finds the module by the bundle's own name inside the folder for its platform, so
    // the file name without its extension has to match on both levels.
    const auto name = GetParam().bundle.upToLastOccurrenceOf (".vst3", false, false);
#if JUCE_WINDOWS
    EXPECT_TRUE (bundle().getChildFile ("Contents/x86_64-win/" + name + ".vst3").existsAsFile());
#else
    EXPECT_TRUE (bundle().getChildFile ("Contents/x86_64-linux/" + name + ".so").existsAsFile());
#endif
    // The size of a missing file is 0, so this one check covers both an absent and an empty
    // resource.
    EXPECT_GT (bundle().getChildFile ("Contents/Resources/ui.qmpak").getSize(), 0);

    const auto moduleInfo = juce::JSON::parse (bundle().getChildFile ("Contents/Resources/moduleinfo.json"));
    ASSERT_TRUE (moduleInfo.isObject());
    EXPECT_EQ (moduleInfo["Name"].toString(), GetParam().name);
    EXPECT_EQ (moduleInfo["Version"].toString(), "1.0.1");
    EXPECT_EQ (moduleInfo["Factory Info"]["Vendor"].toString(), "Quillmere");

    // The class list names the same classes the factory reports.
    juce::StringArray listed, reported;
    // Id and category are joined into one string, so two classes with their categories swapped
    // would not match.
    for (const auto& c : *moduleInfo["Classes"].getArray())
        listed.add (c["CID"].toString() + " " + c["Category"].toString());
    for (const auto& c : *info()["module"]["classes"].getArray())
        reported.add (c["cid"].toString() + " " + c["category"].toString());
    // The order of the classes does not matter, so both lists are sorted before they are compared
    // as a whole. A class that is missing, extra or repeated on one side still shows.
    listed.sort (false);
    reported.sort (false);
    EXPECT_EQ (listed, reported);
}

TEST_P (PluginHost, ModuleInfoDescribesTheFactoryAsAHostReadsIt)
{
    // Here the file is compared with the live factory's answers and not with constants, so a
    // moduleinfo.json left over from a different build of the module fails even if it is well
    // formed.
    const auto moduleInfo = juce::JSON::parse (bundle().getChildFile ("Contents/Resources/moduleinfo.json"));
    ASSERT_TRUE (moduleInfo.isObject());
    const auto& module = info()["module"];

    const auto& factory = module["factory"];
    const auto& listedFactory = moduleInfo["Factory Info"];
    const int factoryFlags = (int)factory["flags"];
    EXPECT_EQ (listedFactory["Vendor"].toString(), factory["vendor"].toString());
    EXPECT_EQ (listedFactory["URL"].toString(), factory["url"].toString());
    EXPECT_EQ (listedFactory["E-Mail"].toString(), factory["email"].toString());
    // The factory reports its flags as one number while the file has a named boolean for each.
    // With flags of 16, Unicode must be true and the other two false.
    EXPECT_EQ ((bool)listedFactory["Flags"]["Unicode"], (factoryFlags & 16) != 0);
    EXPECT_EQ ((bool)listedFactory["Flags"]["Classes Discardable"], (factoryFlags & 1) != 0);
    EXPECT_EQ ((bool)listedFactory["Flags"]["Component Non Discardable"], (factoryFlags & 8) != 0);

    // Keyed by class id so that the file may list the classes in another order. Two factory
    // classes with one id would share an entry, and the size check below would then fail against a
    // file that lists both.
    std::map<juce::String, juce::var> reported;
    for (const auto& c : *module["classes"].getArray())
        reported[c["cid"].toString()] = c;
    const auto* listed = moduleInfo["Classes"].getArray();
    ASSERT_NE (listed, nullptr);
    EXPECT_EQ (listed->size(), (int)reported.size());

    for (const auto& c : *listed)
    {
        const auto what = c["Category"].toString();
        // Must come before the lookup with [], which would insert an empty entry for an unknown id
        // and blur the cause into a series of field mismatches.
        ASSERT_EQ (reported.count (c["CID"].toString()), 1u) << what << " " << c["CID"].toString();
        const auto& r = reported[c["CID"].toString()];
        // The file keeps the sub-categories as an array, the factory as one string with bars: "Fx"
        // and "Dynamics" are joined to "Fx|Dynamics". A class without the array gives an empty
        // string, which the factory must report too.
        juce::StringArray subCategories;
        if (const auto* list = c["Sub Categories"].getArray())
            for (const auto& sub : *list)
                subCategories.add (sub.toString());

        EXPECT_EQ (what, r["category"].toString());
        EXPECT_EQ (c["Name"].toString(), r["name"].toString()) << what;
        EXPECT_EQ (c["Vendor"].toString(), r["vendor"].toString()) << what;
        EXPECT_EQ (c["Version"].toString(), r["version"].toString()) << what;
        EXPECT_EQ (c["SDKVersion"].toString(), r["sdkVersion"].toString()) << what;
        EXPECT_EQ (subCategories.joinIntoString ("|"), r["subCategories"].toString()) << what;
        EXPECT_EQ ((int)c["Class Flags"], (int)r["classFlags"]) << what;
        EXPECT_EQ ((int)c["Cardinality"], (int)r["cardinality"]) << what;
    }
}

TEST_P (PluginHost, ManualNamesEveryControlAsTheHostShowsIt)
{
    // The bold names in the first column of the manual's controls table, as the bundle ships it.
    const auto name = GetParam().bundle.upToLastOccurrenceOf (".vst3", false, false);
    // A missing manual loads as empty text. The table cut from it is then empty as well, which the
    // assertion below reports.
    const auto manual = bundle().getChildFile ("Contents/Resources/manual/" + name + ".html").loadFileAsString();
    const auto table = manual.fromFirstOccurrenceOf ("The controls", false, false).upToFirstOccurrenceOf ("</table>", false, false);
    ASSERT_TRUE (table.isNotEmpty());
    juce::StringArray named;
    // Line breaks in the HTML become spaces first, and only then does each row end become a line
    // break. The split therefore gives one token per table row, however the source is wrapped.
    for (const auto& row : juce::StringArray::fromTokens (table.replaceCharacters ("\r\n", "  ").replace ("</tr>", "\n"), "\n", ""))
    {
        // Only the first data cell counts, so bold words in the later columns are not taken for
        // controls. Heading cells use another tag and add nothing.
        const auto firstCell = row.fromFirstOccurrenceOf ("<td", false, false).upToFirstOccurrenceOf ("</td>", false, false);
        if (firstCell.contains ("<b>"))
            named.add (firstCell.fromFirstOccurrenceOf ("<b>", false, false).upToFirstOccurrenceOf ("</b>", false, false));
    }

    const auto* parameters = info()["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    for (int i = 0; i + 1 < parameters->size(); ++i) // the last one is the host's own bypass
    {
        // The check goes one way: each name shown by the host must be in the manual with the same
        // spelling and case, while the manual may name further controls.
        const auto shown = parameters->getReference (i)["name"].toString();
        EXPECT_TRUE (named.contains (shown)) << shown << " is not a control of the manual: "
                                            << named.joinIntoString (", ");
    }
}

TEST_P (PluginHost, ParametersInOrderWithTheirRangesAndJucesBypassLast)
{
    const auto* parameters = info()["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    const auto& expected = GetParam().parameters;
    // The table leaves out the bypass that JUCE adds, hence one more. This has to stop the test on
    // a mismatch, since the loop indexes the report by the table's size.
    ASSERT_EQ (parameters->size(), (int)expected.size() + 1);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& p = parameters->getReference ((int)i);
        EXPECT_EQ ((int)p["index"], (int)i);
        EXPECT_EQ (p["name"].toString(), expected[i].name);
        // The texts at both ends of the normalised range pin the limits and also how they are
        // formatted, unit included.
        EXPECT_EQ (p["textAtZero"].toString(), expected[i].textAtZero) << expected[i].name;
        EXPECT_EQ (p["textAtOne"].toString(), expected[i].textAtOne) << expected[i].name;
        EXPECT_TRUE (p["id"].toString().isNotEmpty());
    }
    EXPECT_EQ (parameters->getLast()["name"].toString(), "Bypass");
}

TEST_P (PluginHost, BusesAndLayouts)
{
    const auto& report = info();
    const auto& inputs = *report["buses"]["inputs"].getArray();
    const auto& outputs = *report["buses"]["outputs"].getArray();
    // Fatal, because the lines below read the first bus of each list.
    ASSERT_EQ (inputs.size(), 1);
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_EQ (inputs[0]["name"].toString(), "Input");
    EXPECT_EQ (outputs[0]["name"].toString(), "Output");
    EXPECT_EQ ((int)inputs[0]["channels"], 2);
    EXPECT_EQ ((int)outputs[0]["channels"], 2);

    const auto& layouts = report["layouts"];
    // Input and output must have the same channel count: the two matching layouts are accepted and
    // the two mixed ones refused.
    EXPECT_TRUE ((bool)layouts["stereo/stereo"]);
    EXPECT_TRUE ((bool)layouts["mono/mono"]);
    EXPECT_FALSE ((bool)layouts["mono/stereo"]);
    EXPECT_FALSE ((bool)layouts["stereo/mono"]);
}

TEST_P (PluginHost, LatencyIsTheOversamplersAtEveryRate)
{
    // An oversampler with two channels, one doubling stage (2^1 = 2 times), equiripple half-band
    // FIR filters, maximum quality and latency padded to whole samples. The plug-in must report
    // this latency, so a change to its oversampling settings has to be repeated here.
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true,
                                              true);
    reference.initProcessing (512);
    const int expected = juce::roundToInt (reference.getLatencyInSamples());
    // A missing entry converts to 0, so an expected latency of 0 would let an empty report pass.
    ASSERT_GT (expected, 0);

    const auto& latency = info()["latency"];
    EXPECT_THAT (keys (latency), ::testing::UnorderedElementsAre ("44100", "48000", "96000"));
    // The filters' delay is counted in samples and does not depend on the sample rate, so one
    // number holds for all three.
    for (const auto* rate : {"44100", "48000", "96000"})
        EXPECT_EQ ((int)latency[rate], expected) << rate;
}

TEST_P (PluginHost, StateRoundTripRestoresEveryParameter)
{
    auto result = host ({"state", bundle().getFullPathName()});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    auto report = parseJson (result);
    EXPECT_TRUE ((bool)report["allRestored"]) << result.out;
    // The count gives the verdict above its weight: an empty parameter list could also claim that
    // everything was restored. The extra one is the bypass.
    EXPECT_EQ (report["parameters"].size(), (int)GetParam().parameters.size() + 1);
}

TEST_P (PluginHost, ForeignAndDamagedChunksAreRefusedHarmlessly)
{
    const auto folder = freshFolder ("chunks");
    const auto saved = folder.getChildFile ("saved.chunk");
    // A real chunk from the plug-in is the raw material for most of the cases below.
    auto save = host ({"save-state", bundle().getFullPathName(), saved.getFullPathName(), "--set", "mix=25"});
    ASSERT_EQ (save.exitCode, 0) << save.err;
    juce::MemoryBlock savedChunk;
    ASSERT_TRUE (saved.loadFileAsData (savedChunk));
    // The marker with which JUCE begins XML stored as binary data.
    EXPECT_EQ (juce::String::fromUTF8 ((const char*)savedChunk.getData(), 4), "VC2!");

    // Rewrites the saved chunk with another root tag and leaves its contents alone. The result is
    // still well formed, so whether it is accepted depends on the tag.
    auto withRoot = [&] (const juce::String& tag)
    {
        auto xml = statechunk::read (savedChunk);
        jassert (xml != nullptr);
        xml->setTagName (tag);
        return statechunk::write (*xml);
    };
    juce::MemoryBlock randomBytes (2048);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random (5).fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    // The accepted cases matter as much as the refused ones: without them, a plug-in that turned
    // down every chunk would pass. The lower-case row shows that the root tag is matched without
    // regard to case.
    const struct
    {
        const char* what;
        juce::MemoryBlock chunk;
        bool accepted;
    } cases[] = {
        {"own chunk", savedChunk, true},
        {"own root in lower case", withRoot (GetParam().stateType.toLowerCase()), true},
        {"another product's chunk", withRoot (GetParam().otherStateType), false},
        {"truncated chunk", juce::MemoryBlock (savedChunk.getData(), savedChunk.getSize() / 2), false},
        {"random bytes", randomBytes, false},
        {"empty file", {}, false},
    };

    for (const auto& c : cases)
    {
        // The case label becomes the file name, so "own chunk" is written to own-chunk.chunk and
        // each case keeps its own file.
        const auto file = folder.getChildFile (juce::String (c.what).replace (" ", "-") + ".chunk");
        // (replaceWithData deletes the file for no data)
        ASSERT_TRUE (c.chunk.isEmpty() ? file.create().wasOk()
                                       : file.replaceWithData (c.chunk.getData(), c.chunk.getSize()));
        auto result = host ({"state", bundle().getFullPathName(), "--chunk", file.getFullPathName()});
        // Refusing a chunk is no error of the program: it exits with 0, says so in "accepted", and
        // the plug-in must still produce finite output.
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.err;
        auto report = parseJson (result);
        EXPECT_EQ ((bool)report["accepted"], c.accepted) << c.what << ": " << result.out;
        EXPECT_TRUE ((bool)report["outputFinite"]) << c.what;
    }
}

TEST_P (PluginHost, RendersAudioAndPowerOffKeepsTheLevel)
{
    const auto folder = freshFolder ("render");
    const auto drums = folder.getChildFile ("drums.wav");
    ASSERT_EQ (host ({"make-drums", drums.getFullPathName(), "--seconds", "2"}).exitCode, 0);

    auto squashed = host ({"render", bundle().getFullPathName(), drums.getFullPathName(),
                           folder.getChildFile ("wet.wav").getFullPathName(), "--block", "300"});
    ASSERT_EQ (squashed.exitCode, 0) << squashed.err;
    auto wet = parseJson (squashed);
    EXPECT_TRUE ((bool)wet["outputFinite"]);
    // Silence is finite too, so the output also needs a level above a floor of -60 dB.
    EXPECT_GT ((double)wet["output"]["rmsDb"], -60.0);
    EXPECT_TRUE (folder.getChildFile ("wet.wav").existsAsFile());

    auto bypassed = host ({"render", bundle().getFullPathName(), drums.getFullPathName(),
                           folder.getChildFile ("dry.wav").getFullPathName(), "--set", "power=0"});
    ASSERT_EQ (bypassed.exitCode, 0) << bypassed.err;
    // Levels are compared, not samples, because the output is delayed by the latency. The
    // tolerance of 0.1 dB is about 1.2 % in amplitude.
    EXPECT_NEAR ((double)parseJson (bypassed)["difference"]["rmsDb"], 0.0, 0.1);
}

TEST_P (PluginHost, HostBypassLinesUpWithPowerOffAndSwitchesWithoutAClick)
{
    const auto folder = freshFolder ("bypass");
    const auto tone = folder.getChildFile ("tone.wav");
    // 750 Hz: the latency is not close to a whole period, so an undelayed output cannot pass.
    ASSERT_EQ (host ({"make-tone", tone.getFullPathName(), "--seconds", "1", "--freq", "750"}).exitCode, 0);

    struct Render
    {
        juce::var report;
        juce::AudioBuffer<float> audio;
    };
    // Every render uses the same tone and the product's squashing values, with the options added
    // last. The three results therefore differ only through power or bypass.
    auto render = [&] (const juce::String& name, const juce::StringArray& options)
    {
        juce::StringArray args{"render", bundle().getFullPathName(), tone.getFullPathName(),
                               folder.getChildFile (name).getFullPathName()};
        for (const auto& v : GetParam().squashing)
            args.addArray ({"--set", v.id + "=" + juce::String (v.value)});
        args.addArray (options);
        const auto result = host (args);
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.err;
        // A file that cannot be read gives a buffer without channels, which the assertion on the
        // channel count below catches.
        return Render{parseJson (result), readFloatWav (folder.getChildFile (name))};
    };
    // The host's switch goes on while audio runs and off again.
    const auto switched = render ("switched.wav", {"--bypass-at", "0.25", "--bypass-at", "0.6"});
    const auto on = render ("on.wav", {});
    const auto off = render ("off.wav", {"--set", "power=0"});
    ASSERT_EQ (switched.audio.getNumChannels(), 2);
    // Equal lengths are needed because the comparisons below use the same sample positions in two
    // buffers.
    ASSERT_EQ (on.audio.getNumSamples(), switched.audio.getNumSamples());
    ASSERT_EQ (off.audio.getNumSamples(), switched.audio.getNumSamples());

    const auto* switches = switched.report["bypassSwitchedAt"].getArray();
    ASSERT_NE (switches, nullptr);
    ASSERT_EQ (switches->size(), 2);
    // The positions come from the report and not from the requested 0.25 and 0.6 seconds, so the
    // comparison windows start where the switches really took place.
    const int bypassFrom = (int)switches->getReference (0), bypassTo = (int)switches->getReference (1);
    const int latency = (int)switched.report["latency"];
    ASSERT_GT (latency, 0);
    // 20 ms of glide at 48 kHz, then both ways through the oversampling filters.
    const int settled = 960 + 2 * latency + 8;
    const int length = switched.audio.getNumSamples();

    EXPECT_LE (largestDifferenceBetween (switched.audio, off.audio, bypassFrom + settled, bypassTo), 1.0e-6f)
        << "bypassed, the output is the power-off output sample for sample";
    // After the switch back, the output must equal a render that was never bypassed, so the
    // processing may not carry any trace of the bypassed stretch.
    EXPECT_LE (largestDifferenceBetween (switched.audio, on.audio, bypassTo + settled, length), 1.0e-6f);
    // A guard for the two comparisons above: if on and off sounded alike, they would pass whatever
    // the switch did.
    EXPECT_GT (largestDifferenceBetween (on.audio, off.audio, bypassTo + settled, length), 0.01f)
        << "wet and dry paths must differ for this test";

    // Starting halfway to the first switch leaves out the onset of the tone, while both switches
    // stay inside the measured stretch.
    const int steady = bypassFrom / 2;
    const float smooth = juce::jmax (largestBend (on.audio, steady), largestBend (off.audio, steady));
    // The steady renders set the scale, with 10 % to spare: if the sharper of them bends by 0.010,
    // the switched one may reach 0.011.
    EXPECT_LE (largestBend (switched.audio, steady), 1.1f * smooth) << "a click at a switch";
}

TEST_P (PluginHost, BadRequestsFailWithOneClearLine)
{
    const auto folder = freshFolder ("bad");
    const auto notWav = folder.getChildFile ("notes.wav");
    notWav.replaceWithText ("not audio");
    const auto folderNamedWav = folder.getChildFile ("folder.wav");
    folderNamedWav.createDirectory();
    const auto fakeBundle = folder.getChildFile ("Fake.vst3");
    fakeBundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    fakeBundle.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a module");
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto b = bundle().getFullPathName();

    const struct
    {
        const char* what;
        juce::StringArray args;
    } cases[] = {
        {"no command", {}},
        {"unknown command", {"explode", b}},
        {"missing bundle", {"info", folder.getChildFile ("None.vst3").getFullPathName()}},
        {"a file as bundle", {"info", notWav.getFullPathName()}},
        {"bundle whose module is not one", {"info", fakeBundle.getFullPathName()}},
        {"missing arguments", {"render", b}},
        {"unreadable WAV", {"render", b, notWav.getFullPathName(), out}},
        {"folder as WAV", {"render", b, folderNamedWav.getFullPathName(), out}},
        {"unknown parameter", {"save-state", b, out, "--set", "nonsense=1"}},
        {"bad value", {"save-state", b, out, "--set", "mix=loud"}},
        {"bad block size", {"render", b, notWav.getFullPathName(), out, "--block", "0"}},
        {"missing chunk file", {"state", b, "--chunk", folder.getChildFile ("none").getFullPathName()}},
    };

    // The fixed cases and those made at run time go into one list that owns its strings, so the
    // same checks apply to both.
    std::vector<std::pair<juce::String, juce::StringArray>> requests;
    for (const auto& c : cases)
        requests.push_back ({c.what, c.args});
    int odd = 0;
    for (const auto& kind : notRegularFiles())
    {
        // The counter gives each kind a path of its own (odd1.chunk, odd2.chunk), so one cannot
        // get in the way of the next.
        const auto chunk = folder.getChildFile ("odd" + juce::String (++odd) + ".chunk");
        ASSERT_TRUE (kind.make (chunk)) << kind.label;
        requests.push_back ({juce::String (kind.label) + " as chunk file", {"state", b, "--chunk", chunk.getFullPathName()}});
    }

    for (const auto& [what, args] : requests)
    {
        auto result = host (args);
        EXPECT_NE (result.exitCode, 0) << what;
        // Trimming removes the final line break, so a line break that is still there means a
        // second line. "qm-host: text" with one line end gives -1.
        EXPECT_EQ (result.err.trim().removeCharacters ("\r").indexOfChar ('\n'), -1) << what << ": " << result.err;
        // An empty error text would pass the one-line check, and this is what rejects it.
        EXPECT_TRUE (result.err.startsWith ("qm-host") || result.err.startsWith ("usage")) << what << ": " << result.err;
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so a product name with a
// dash cannot be used as it stands.
INSTANTIATE_TEST_SUITE_P (Products, PluginHost, ::testing::ValuesIn (productTable()),
                          [] (const auto& testInfo) { return productTestName (testInfo.param); });
} // namespace qm::test
