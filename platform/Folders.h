#pragma once

#include <juce_core/juce_core.h>

// Where this system keeps and finds things on the user's machine. Every other part of the
// code asks here instead of the operating system.
namespace qm::platform
{
/** The maker's folder inside the application-data, Documents and Program Files folders, where
    the plug-ins and QM Harbor find each other's files. */
inline constexpr const char* makerFolderName = "Quillmere";

/** The per-user roaming application-data folder (Windows: %APPDATA%; here ~/.config). */
juce::File applicationDataFolder();

/** The user's Documents folder. */
juce::File documentsFolder();

/** The root that programs are installed under (Windows: Program Files; here /opt).
    Tests point it elsewhere with ScopedProgramFilesFolder. */
juce::File programFilesFolder();

/** The shared VST3 plug-in folder (Windows: Common Files/VST3; here ~/.vst3). */
juce::File vst3Folder();

/** The folder inside a VST3 bundle's Contents that holds the module binary for this platform. */
juce::String vst3BinaryFolderName();

/** The file name of an installed program: "QM Harbor" -> "QM Harbor.exe" on Windows, unchanged here. */
juce::String programFileName (const juce::String& baseName);

/** The file of the module (plug-in binary or program) that contains this code. */
juce::File currentModuleFile();

/** The file of the running program. */
juce::File currentProgramFile();

/** The per-user temporary folder (honours TMPDIR here). */
juce::File temporaryFolder();

/** Points programFilesFolder() at another folder for as long as it lives (tests only). */
class ScopedProgramFilesFolder
{
public:
    explicit ScopedProgramFilesFolder (const juce::File& folder);
    ~ScopedProgramFilesFolder();

private:
    juce::File previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedProgramFilesFolder)
};
} // namespace qm::platform
