// One row per product on the shared processor shell. A new product is one more row here (and
// its processor library in tests/shell/Products.cmake).
#include "ProductTable.h"

#include "products/qm11/QM11AudioProcessor.h"
#include "products/qm33/QM33AudioProcessor.h"

namespace qm::test
{
// The rows live here while the header hands out only a reference, so each test suite is
// instantiated from the same table. A row's parameters must list every parameter the product
// saves: the state tests compare the number of PARAM entries in a chunk with the length of that
// list.
const std::vector<ProductRow>& productTable()
{
    // A function-local static is built on the first call. Test suites are instantiated during
    // static initialisation of other source files, in no fixed order, and a namespace-level table
    // could still be empty at that point.
    static const std::vector<ProductRow> rows {
        {
            "QM-11",
            "QM-11.vst3",
            "QM11",
            "QM33",
            {
                { "Input", "-20.0 dB", "40.0 dB" },
                { "Output", "-40.0 dB", "20.0 dB" },
                { "Attack", "20 us", "800 us" },
                { "Release", "50 ms", "1100 ms" },
                { "Ratio", "4:1", "All" },
                { "Mix", "0 %", "100 %" },
                { "Colour", "Off", "On" },
                { "Meter", "GR", "Off" },
                { "Power", "Off", "On" },
            },
            { { QM11Params::input.id, 30.0f }, { QM11Params::ratio.id, 3.0f } },
            [] { return std::make_unique<QM11AudioProcessor>(); },
        },
        {
            "QM-33",
            "QM-33.vst3",
            "QM33",
            "QM11",
            {
                { "Peak Reduction", "0.0", "100.0" },
                { "Gain", "0.0", "100.0" },
                { "Mode", "Compress", "Limit" },
                { "Emphasis", "0.0", "100.0" },
                { "Mix", "0 %", "100 %" },
                { "Colour", "Off", "On" },
                { "Meter", "Output +10", "Output +4" },
                { "Power", "Off", "On" },
            },
            { { QM33Params::peakReduction.id, 90.0f }, { QM33Params::mode.id, 1.0f } },
            [] { return std::make_unique<QM33AudioProcessor>(); },
        },
    };
    // The reference stays valid until program exit, so callers may keep it.
    return rows;
}
} // namespace qm::test
