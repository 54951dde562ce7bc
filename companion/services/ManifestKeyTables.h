#pragma once

// The modulus of the manifest key, split into two tables whose XOR is the big-endian modulus.
// The build generates them from the key file named by the QM_MANIFEST_PUBLIC_KEY setting.
namespace qmh::keytables
{
extern const unsigned char masked[];
extern const unsigned char pad[];
extern const int length;
} // namespace qmh::keytables
