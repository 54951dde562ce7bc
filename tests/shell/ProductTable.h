#pragma once
// The products that share the processor shell. The audio-road, state and host-level tests run
// once per row of productTable() (ProductTable.cpp).

#include "products/qm11/shell/ProcessorShell.h"

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace qm::test
{
struct ExpectedParameter
{
    juce::String name;
    juce::String textAtZero; // what a host shows at normalised 0 and 1: the range ends
    juce::String textAtOne;
};

struct ProductRow
{
    juce::String name;            // display name, plug-in name
    juce::String bundle;          // bundle folder under build/out/vst3
    juce::String stateType;       // root of the state chunk
    juce::String otherStateType;  // another product's root, which must be refused
    std::vector<ExpectedParameter> parameters; // in host order
    std::vector<PresetValue> squashing;        // settings under which the model reduces gain clearly
    std::function<std::unique_ptr<ProcessorShell>()> create;
};

const std::vector<ProductRow>& productTable();

inline std::ostream& operator<< (std::ostream& os, const ProductRow& row) { return os << row.name; }

/** For test names: "QM-11" -> "QM11". */
inline std::string productTestName (const ProductRow& row) { return row.name.removeCharacters ("-").toStdString(); }

/** Sets a parameter by its plain value, as the session and the host would. */
inline void setPlain (ProcessorShell& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline void applySettings (ProcessorShell& processor, const std::vector<PresetValue>& settings)
{
    for (const auto& v : settings)
        setPlain (processor, v.id, v.value);
}
} // namespace qm::test
