#pragma once

#include "MenuText.h"

#include <platform/Folders.h>
#include <platform/Launcher.h>
#include <platform/Trash.h>
#include <products/qm11/QM11AudioProcessor.h>
#include <products/qm33/QM33AudioProcessor.h>

#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qm::test
{
/** Each test starts without presets, settings or trash of its own. */
class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override { removeUserFiles(); }
    void TearDown() override { removeUserFiles(); }

    static void removeUserFiles()
    {
        platform::applicationDataFolder().getChildFile ("Quillmere").deleteRecursively();
        platform::documentsFolder().getChildFile ("Quillmere").deleteRecursively();
        platform::trashFolder().deleteRecursively();
    }

    /** Saves the current settings of a processor as a user preset and returns its file. */
    static juce::File saveUserPreset (ProcessorShell& processor, const juce::String& name)
    {
        EXPECT_TRUE (processor.session->saveUserPreset (name));
        return processor.session->getUserPresetFile();
    }
};

/** Two parameter vectors are the same state when every value agrees within 1e-4. */
inline bool valuesNearEach (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > Session::valueTolerance)
            return false;
    return true;
}

inline void setPlainValue (ProcessorShell& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    parameter->endChangeGesture();
}
} // namespace qm::test
