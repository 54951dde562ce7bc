#include "Folders.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace qm::platform
{
namespace
{
    juce::File& programFilesOverride()
    {
        static juce::File folder;
        return folder;
    }
} // namespace

juce::File applicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File programFilesFolder()
{
    if (programFilesOverride() != juce::File())
        return programFilesOverride();

   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory);
   #else
    return juce::File ("/opt");
   #endif
}

juce::File vst3Folder()
{
   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
        .getChildFile ("Common Files")
        .getChildFile ("VST3");
   #else
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
   #endif
}

juce::String vst3BinaryFolderName()
{
   #if JUCE_WINDOWS
    return "x86_64-win";
   #else
    return "x86_64-linux";
   #endif
}

juce::String programFileName (const juce::String& baseName)
{
   #if JUCE_WINDOWS
    return baseName + ".exe";
   #else
    return baseName;
   #endif
}

juce::File currentModuleFile()
{
   #if JUCE_LINUX || JUCE_BSD
    // The shared object that holds this function, not the host program that loaded it.
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&currentModuleFile), &info) != 0 && info.dli_fname != nullptr)
    {
        juce::File file (juce::String::fromUTF8 (info.dli_fname));
        if (file.existsAsFile())
            return file;
    }
   #endif
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File currentProgramFile()
{
   #if JUCE_LINUX || JUCE_BSD
    const juce::File self ("/proc/self/exe");
    if (self.isSymbolicLink())
        return self.getLinkedTarget();
   #endif
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
}

juce::File temporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

ScopedProgramFilesFolder::ScopedProgramFilesFolder (const juce::File& folder)
    : previous (programFilesOverride())
{
    programFilesOverride() = folder;
}

ScopedProgramFilesFolder::~ScopedProgramFilesFolder()
{
    programFilesOverride() = previous;
}
} // namespace qm::platform
