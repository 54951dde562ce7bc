/*
 * Reads what a VST3 module says about itself, straight from its factory, and asks a live plug-in
 * for its latency. readFactory opens the module, looks up its entry points, then walks the
 * factory's classes and gathers everything into one juce::var tree; hexOf and textOf turn raw ids
 * and fixed-size character fields into strings on the way. readLatency instead starts from a
 * running instance and reaches its VST3 component through JUCE's extensions visitor. Both ask for
 * further interfaces by id and release what they obtain.
 */
#include "FactoryInfo.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace qmhost
{
namespace
{
    // The class id in its written form, the same on every platform. Windows keeps the first
    // eight bytes in the GUID layout (a little-endian 32-bit and two 16-bit fields).
    juce::String hexOf (const Steinberg::TUID cid)
    {
#if COM_COMPATIBLE
        // Bytes stored as 50 B6 07 00 come out as 0007B650, because index 3 is picked first. Bytes
        // 8 to 15 keep their place in both tables.
        constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
        constexpr int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
        juce::String text;
        // The cast through unsigned char stops a negative char from widening to eight hex digits.
        // The padding keeps two digits per byte, so 7 becomes 07 and the whole text is 32 digits
        // long.
        for (auto i : order)
            text << juce::String::toHexString ((int)(unsigned char)cid[i]).paddedLeft ('0', 2);
        return text.toUpperCase();
    }

    // The text fields are fixed arrays, so strnlen stops at the array's end when no terminator
    // comes before it.
    juce::String textOf (const char* chars, size_t size)
    {
        return juce::String::fromUTF8 (chars, (int)strnlen (chars, size));
    }
} // namespace

// Calls GetPluginFactory but no initialising entry point, so the module must be initialised before
// this runs. factoryReport is assigned on success alone; a failure leaves it as it was.
juce::Result readFactory (const juce::File& moduleFile, juce::var& factoryReport)
{
    // The module stays loaded for the life of the process, as JUCE's hosting keeps it too.
    static juce::DynamicLibrary library;
    if (!library.open (moduleFile.getFullPathName()))
        return juce::Result::fail ("cannot load module " + moduleFile.getFullPathName());

    auto* result = new juce::DynamicObject();
    auto* exports = new juce::DynamicObject();
    // Some of these names belong to a single platform, so a false entry is normal.
    for (auto* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit", "InitDll", "ExitDll"})
        exports->setProperty (name, library.getFunction (name) != nullptr);
    result->setProperty ("exports", juce::var (exports));

    using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        return juce::Result::fail ("module has no plug-in factory");

    Steinberg::PFactoryInfo info{};
    factory->getFactoryInfo (&info);
    auto* factoryObject = new juce::DynamicObject();
    factoryObject->setProperty ("vendor", textOf (info.vendor, sizeof (info.vendor)));
    factoryObject->setProperty ("url", textOf (info.url, sizeof (info.url)));
    factoryObject->setProperty ("email", textOf (info.email, sizeof (info.email)));
    factoryObject->setProperty ("unicode", (info.flags & Steinberg::PFactoryInfo::kUnicode) != 0);
    factoryObject->setProperty ("flags", (int)info.flags);
    result->setProperty ("factory", juce::var (factoryObject));

    const Steinberg::TUID factory2Iid = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A factory may implement just the first interface version. Resetting the pointer on failure
    // lets the null tests below decide both whether the extra fields are read and whether there is
    // a reference to release.
    if (factory->queryInterface (factory2Iid, reinterpret_cast<void**> (&factory2)) != Steinberg::kResultOk)
        factory2 = nullptr;

    juce::Array<juce::var> classes;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        auto* classObject = new juce::DynamicObject();
        Steinberg::PClassInfo classInfo{};
        factory->getClassInfo (i, &classInfo);
        classObject->setProperty ("cid", hexOf (classInfo.cid));
        // JUCE's class ids end in the manufacturer and plug-in codes.
        classObject->setProperty ("codes",
                                  juce::String::fromUTF8 (reinterpret_cast<const char*> (classInfo.cid) + 8, 4) + " " +
                                      juce::String::fromUTF8 (reinterpret_cast<const char*> (classInfo.cid) + 12, 4));
        classObject->setProperty ("category", textOf (classInfo.category, sizeof (classInfo.category)));
        classObject->setProperty ("name", textOf (classInfo.name, sizeof (classInfo.name)));
        classObject->setProperty ("cardinality", (int)classInfo.cardinality);

        Steinberg::PClassInfo2 info2{};
        // When this fails, the keys below are absent from the class entry rather than empty.
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            classObject->setProperty ("subCategories", textOf (info2.subCategories, sizeof (info2.subCategories)));
            classObject->setProperty ("vendor", textOf (info2.vendor, sizeof (info2.vendor)));
            classObject->setProperty ("version", textOf (info2.version, sizeof (info2.version)));
            classObject->setProperty ("sdkVersion", textOf (info2.sdkVersion, sizeof (info2.sdkVersion)));
            classObject->setProperty ("classFlags", (int)info2.classFlags);
        }
        classes.add (juce::var (classObject));
    }
    result->setProperty ("classes", classes);

    // GetPluginFactory and queryInterface each handed over a reference, so each is given back
    // once.
    if (factory2 != nullptr)
        factory2->release();
    factory->release();
    factoryReport = juce::var (result);
    return juce::Result::ok();
}

int readLatency (juce::AudioPluginInstance& instance)
{
    // For a plug-in that is not VST3 the override is not called, component stays null and the
    // result is -1. The component pointer is borrowed from the instance and is not released here.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    if (visitor.component == nullptr)
        return -1;

    const Steinberg::TUID processorIid = INLINE_UID (0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (visitor.component->queryInterface (processorIid, reinterpret_cast<void**> (&processor)) !=
            Steinberg::kResultOk ||
        processor == nullptr)
        return -1;
    const int latency = (int)processor->getLatencySamples();
    processor->release();
    return latency;
}
} // namespace qmhost
