/*
 * Puts the panel inside the common editor frame, which is built first from the processor's
 * parameters, session and meter taps plus the fixed settings of makeShellConfig.
 */
#include "QM33AudioProcessorEditor.h"

#include "QM33AudioProcessor.h"
#include "products/qm33/QM33PanelGeometry.h"

QM33AudioProcessorEditor::QM33AudioProcessorEditor (QM33AudioProcessor& p)
    : qm::ui::Shell (p, p.parameters, *p.session, p.meterTaps, makeShellConfig()), panel (p)
{
    // The panel is a member, constructed after the base, so it can only be handed over here.
    setContent (&panel);
}

QM33AudioProcessorEditor::~QM33AudioProcessorEditor() = default;

qm::ui::ShellConfig QM33AudioProcessorEditor::makeShellConfig()
{
    qm::ui::ShellConfig config;
    config.productName = "QM-33";
    config.accentColour = 0xffe9b25c;
    config.aspectRatio = qm::QM33PanelGeometry::aspectRatio; // the plate's own proportions
    config.defaultWidth = 1100;
    config.minWidth = 800;
    config.maxWidth = 1920;
    config.bypassParameterId = qm::QM33Params::power.id;
    config.versionText = QM_VERSION_TEXT;
    return config;
}
