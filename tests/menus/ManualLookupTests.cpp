// Where "User manual" finds the manual of a plug-in module.
#include "MenuTestSupport.h"

#include <plugin/ui/OptionsMenu.h>
#include <support/TestEnvironment.h>

using namespace qm;
using namespace qm::test;

namespace
{
/** A bundle layout: Contents/x86_64-linux/QM-11.so; entries are paths below Contents, ending in
    "/" for a folder. Returns the module file. */
juce::File makeBundle (const juce::StringArray& entries)
{
    const auto contents = freshFolder ("manual-lookup").getChildFile ("QM-11.vst3/Contents");
    // The module is a real but empty file; creating it also creates the folders above it.
    const auto module = contents.getChildFile ("x86_64-linux/QM-11.so");
    module.create();
    for (const auto& entry : entries)
    {
        // The slash only marks the kind and is cut from the name: "Resources/manual/QM-11.pdf/"
        // makes a folder called QM-11.pdf.
        const auto target = contents.getChildFile (entry.trimCharactersAtEnd ("/"));
        if (entry.endsWith ("/"))
            target.createDirectory();
        else
            target.create();
    }
    return module;
}
} // namespace

TEST (ManualLookup, FindsTheFirstCandidateThatIsAFile)
{
    // Together the rows fix the order of the search: PDF before HTML in Resources/manual, then the
    // same in the manual folder beside the module. A folder with a matching name is passed over,
    // and neither another product's manual nor a file outside a manual folder counts.
    struct Case
    {
        juce::StringArray entries;
        juce::String expected; // below Contents; empty for none
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"Resources/manual/QM-11.html"}, "Resources/manual/QM-11.html"},
        {{"Resources/manual/QM-11.html", "Resources/manual/QM-11.pdf"}, "Resources/manual/QM-11.pdf"},
        {{"x86_64-linux/manual/QM-11.pdf", "Resources/manual/QM-11.html"}, "Resources/manual/QM-11.html"},
        {{"x86_64-linux/manual/QM-11.html"}, "x86_64-linux/manual/QM-11.html"},
        {{"x86_64-linux/manual/QM-11.html", "x86_64-linux/manual/QM-11.pdf"}, "x86_64-linux/manual/QM-11.pdf"},
        {{"Resources/manual/QM-11.pdf/", "Resources/manual/QM-11.html/", "x86_64-linux/manual/QM-11.html"},
         "x86_64-linux/manual/QM-11.html"},
        {{"Resources/manual/QM-33.html", "Resources/QM-11.html", "x86_64-linux/QM-11.pdf"}, ""},
    };
    for (const auto& c : cases)
    {
        const auto module = makeBundle (c.entries);
        // Two levels up from the module, past its platform folder, is Contents, to which the
        // expected paths are relative.
        const auto contents = module.getParentDirectory().getParentDirectory();
        const auto expected = c.expected.isEmpty() ? juce::File() : contents.getChildFile (c.expected);
        EXPECT_EQ (ui::findManual (module, "QM-11"), expected) << c.entries.joinIntoString (", ");
    }
    // Without a module there is nothing to search from, and the answer is again an empty file.
    EXPECT_EQ (ui::findManual ({}, "QM-11"), juce::File());
}
TEST (ManualLookup, BuiltBundlesCarryTheirManual)
{
    for (const juce::String product : {"QM-11", "QM-33"})
    {
        const auto bundle = outDir().getChildFile ("vst3").getChildFile (product + ".vst3");
        const auto binaries = bundle.getChildFile ("Contents").getChildFile (platform::vst3BinaryFolderName());
        const auto modules = binaries.findChildFiles (juce::File::findFiles, false);
        // The module is taken to be the one file in the platform folder, so any stray file beside
        // it must fail here.
        ASSERT_EQ (modules.size(), 1) << binaries.getFullPathName();
        const auto module = modules.getFirst();
        const auto manual = ui::findManual (module, product);
        // A PDF in the same folder would have been found first, so this also shows that the bundle
        // ships none.
        ASSERT_EQ (manual, bundle.getChildFile ("Contents/Resources/manual").getChildFile (product + ".html"));

        // A musician opens it from disk, often offline: nothing may run or be fetched.
        const auto text = manual.loadFileAsString();
        EXPECT_TRUE (text.startsWithIgnoreCase ("<!DOCTYPE html>"));
        // Plain text searches without regard to case, so a web address fails even where it is only
        // shown to the reader.
        for (const char* forbidden : {"<script", "<link", "src=", "url(", "@import", "http:", "https:", "javascript:"})
            EXPECT_FALSE (text.containsIgnoreCase (forbidden)) << product << ": " << forbidden;
        // The manual states the version it describes, so its text has to change along with the
        // product's version.
        EXPECT_TRUE (text.contains (product + " 1.0.1"));
    }
}
