// Feeds arbitrary bytes to the pack reader (over the memory reader, as for an embedded pack)
// and to the picture decoder. The first byte chooses: even = a whole pack, odd = one entry.
// Entries inside a pack are enciphered, so the decoder is also fed directly.
#include "plugin/assets/Pack.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const bool wholePack = (data[0] & 1) == 0;
    ++data;
    --size;

    if (!wholePack)
    {
        qm::decodePackImage (data, size);
        return 0;
    }

    qm::UiPack pack;
    if (!pack.openPackMemory (data, size))
        return 0;

    for (const auto& entry : pack.entries)
        if (entry.offset > size || entry.size > size - entry.offset)
            __builtin_trap(); // the bounds check let an entry outside the pack through

    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < pack.entries.size() && i < 64; ++i)
        if (pack.readPackEntry (i, bytes))
            qm::decodePackImage (bytes.data(), bytes.size());
    return 0;
}
