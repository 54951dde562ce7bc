/*
 * Both functions pass straight through to the resource helpers and keep nothing themselves.
 */
#include "PanelStandIn.h"

#include "plugin/assets/Resources.h"

namespace qm::test
{
juce::Image panelPlate()
{
    return getPackImage ("qm33_plate.jpg");
}
juce::Font panelLabelFont()
{
    return getUiFont (14.0f, 1);
}
} // namespace qm::test
