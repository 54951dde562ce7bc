#pragma once

#include "plugin/ui/Shell.h"
#include "products/qm33/QM33Panel.h"

/** QM-33's editor: the common frame with QM-33's settings around its front panel. */
class QM33AudioProcessorEditor : public qm::ui::Shell
{
public:
    explicit QM33AudioProcessorEditor (QM33AudioProcessor& processor);
    ~QM33AudioProcessorEditor() override;

    static qm::ui::ShellConfig makeShellConfig();

private:
    QM33Panel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM33AudioProcessorEditor)
};
