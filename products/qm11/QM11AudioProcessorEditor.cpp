/*
 * Places the QM-11 panel inside the shared editor shell. The shell is built first from the
 * processor's state and the config; the panel member follows and is handed over by pointer.
 */
#include "QM11AudioProcessorEditor.h"

#include "QM11AudioProcessor.h"
#include "products/qm11/QM11PanelGeometry.h"

QM11AudioProcessorEditor::QM11AudioProcessorEditor (QM11AudioProcessor& p)
    : qm::ui::Shell (p, p.parameters, *p.session, p.meterTaps, makeShellConfig()), panel (p)
{
    setContent (&panel);
}

QM11AudioProcessorEditor::~QM11AudioProcessorEditor() = default;

// Static, since the base constructor needs the result before members exist.
qm::ui::ShellConfig QM11AudioProcessorEditor::makeShellConfig()
{
    qm::ui::ShellConfig config;
    config.productName = "QM-11";
    config.accentColour = 0xffe8913f;
    config.aspectRatio = qm::QM11PanelGeometry::aspectRatio; // the plate's own proportions
    config.defaultWidth = 1100;
    config.minWidth = 860;
    config.maxWidth = 1920;
    config.bypassParameterId = qm::QM11Params::power.id;
    config.versionText = QM_VERSION_TEXT;
    return config;
}
