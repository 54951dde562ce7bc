// artgen: draws the front-panel pictures of QM-11 and QM-33 and QM Harbor's pictures.
//
//   artgen --out resources/images      writes qm11/, qm33/ and harbor/ under the folder
//   artgen --preview build/out/preview composites at 1100 wide and a contact sheet of the strips
//   --fonts DIR                        where BarlowCondensed{Medium,SemiBold}.ttf live
//
// The output depends on nothing but this code and the fonts: no clock, no threads, seeded noise.
#include "platform/Console.h"
#include "Art.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int usage()
{
    // Exit code 2 means a bad command line; main returns 1 when the fonts or a picture fail.
    std::cerr << "usage: artgen [--out DIR] [--preview DIR] [--fonts DIR]\n";
    return 2;
}

bool writePicture (const artgen::Picture& p, const juce::File& root)
{
    const auto file = root.getChildFile (p.folder).getChildFile (p.name);
    // JPEG has no alpha channel, so transparent pixels are settled onto black before encoding;
    // every other name is written as PNG with the image untouched.
    if (p.name.endsWithIgnoreCase (".jpg"))
        return artgen::writeJpeg (artgen::flatten (p.image, juce::Colours::black), file, 0.92f);
    return artgen::writePng (p.image, file);
}
} // namespace

int main (int argc, char** argv)
{
    qm::platform::Utf8Arguments utf8Arguments (argc, argv);
    argc = utf8Arguments.count();
    argv = utf8Arguments.values();
    // Declared ahead of the fonts and images, so it is destroyed after them and JUCE stays up for
    // as long as they exist.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File outDir, previewDir, fontsDir (QM_ARTGEN_FONTS_DIR);
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Each option needs a value, so a name in last place ends in the usage text, as does an
        // unknown name once its value has been taken.
        if (i + 1 >= argc)
            return usage();
        const auto value = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        if (arg == "--out")
            outDir = value;
        else if (arg == "--preview")
            previewDir = value;
        else if (arg == "--fonts")
            fontsDir = value;
        else
            return usage();
    }
    if (outDir == juce::File() && previewDir == juce::File())
        return usage();

    artgen::Fonts fonts;
    if (const auto loaded = artgen::loadFonts (fontsDir, fonts); loaded.failed())
    {
        std::cerr << "artgen: " << loaded.getErrorMessage() << "\n";
        return 1;
    }

    auto pictures = artgen::drawQm11 (fonts);
    for (auto& p : artgen::drawQm33 (fonts))
        pictures.push_back (std::move (p));

    // The key is the bare file name without its folder, so two pictures of the same name would
    // leave only the later one here. Harbor's pictures are drawn from the finished panels, so both
    // panels have to be composed from this map first.
    std::map<juce::String, juce::Image> byName;
    for (const auto& p : pictures)
        byName[p.name] = p.image;
    const auto qm11 = artgen::composePanel (artgen::qm11Panel(), byName, artgen::plateWidth, true);
    const auto qm33 = artgen::composePanel (artgen::qm33Panel(), byName, artgen::plateWidth, true);
    for (auto& p : artgen::drawHarbor (fonts, qm11, qm33))
        pictures.push_back (std::move (p));

    // A failed write is reported and the loop goes on, so one bad file costs only itself, yet the
    // exit code still turns to 1.
    bool ok = true;
    if (outDir != juce::File())
        for (const auto& p : pictures)
        {
            if (!writePicture (p, outDir))
            {
                std::cerr << "artgen: cannot write " << p.folder << "/" << p.name << "\n";
                ok = false;
                continue;
            }
            std::cout << p.folder << "/" << p.name << "  " << p.image.getWidth() << " x " << p.image.getHeight();
            // Frames are stacked downwards in one image: a height of 640 with 64 frames prints 10.
            if (p.frames > 1)
                std::cout << "  (" << p.frames << " frames of " << p.image.getHeight() / p.frames << ")";
            std::cout << "\n";
        }
    if (previewDir != juce::File())
    {
        if (!artgen::writePreviews (previewDir, pictures, fonts))
        {
            std::cerr << "artgen: cannot write previews into " << previewDir.getFullPathName() << "\n";
            ok = false;
        }
        else
            std::cout << "previews in " << previewDir.getFullPathName() << "\n";
    }
    return ok ? 0 : 1;
}
