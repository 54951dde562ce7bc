#pragma once

#include "plugin/ui/Shell.h"
#include "products/qm11/QM11Panel.h"

/** QM-11's editor: the common frame with QM-11's settings around its front panel. */
class QM11AudioProcessorEditor : public qm::ui::Shell
{
public:
    explicit QM11AudioProcessorEditor (QM11AudioProcessor& processor);
    ~QM11AudioProcessorEditor() override;

    static qm::ui::ShellConfig makeShellConfig();

private:
    QM11Panel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM11AudioProcessorEditor)
};
