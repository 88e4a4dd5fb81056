/*
 * Computes the SHA-256 digest of a byte range in a single call and returns it as hex. The input is
 * copied into a MemoryBlock and padded to whole 64-byte blocks. Each block is expanded to 64
 * schedule words and mixed into eight running words. After the last block, those words are printed
 * as hex. Nothing is kept between calls except the constant table.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** SHA-256 (FIPS 180-4) of a block of bytes as 64 lower-case hex digits, the
    form `sha256sum` prints. The tools use it to know the files they wrote; the
    hosting library has no cryptography module. */
inline juce::String sha256 (const void* data, size_t size)
{
    static constexpr std::array<juce::uint32, 64> k {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    };
    std::array<juce::uint32, 8> h { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

    // The message, a 1 bit, zeros and the length in bits fill whole 64-byte blocks.
    juce::MemoryBlock message (data, size);
    message.append ("\x80", 1);
    // Zero bytes go in until the size is 8 short of a block boundary, which leaves room for the
    // length. With size 3, the 0x80 byte makes 4, zeros run to 56 and the length ends at 64: one
    // block. With size 56, the 0x80 byte makes 57, so zeros run to 120 and the message is two
    // blocks.
    while (message.getSize() % 64 != 56)
        message.append ("", 1);
    // The length is in bits, as a 64-bit big-endian number. Swapping on little-endian hosts gives
    // the same bytes on every platform.
    const auto bits = juce::ByteOrder::swapIfLittleEndian ((juce::uint64) size * 8);
    message.append (&bits, 8);

    // Rotates right. Every n used below lies between 2 and 25, so neither shift is ever by 32
    // bits.
    const auto rotate = [] (juce::uint32 x, int n) { return (x >> n) | (x << (32 - n)); };
    const auto* bytes = static_cast<const juce::uint8*> (message.getData());

    // Padding made the size a multiple of 64, so every block read here is complete.
    for (size_t block = 0; block < message.getSize(); block += 64)
    {
        std::array<juce::uint32, 64> w {};
        for (size_t i = 0; i < 16; ++i)
            w[i] = juce::ByteOrder::bigEndianInt (bytes + block + i * 4);
        // Unsigned 32-bit sums wrap modulo 2^32, which is the arithmetic the schedule needs.
        for (size_t i = 16; i < 64; ++i)
        {
            const auto s0 = rotate (w[i - 15], 7) ^ rotate (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotate (w[i - 2], 17) ^ rotate (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        auto v = h;
        for (size_t i = 0; i < 64; ++i)
        {
            const auto s1 = rotate (v[4], 6) ^ rotate (v[4], 11) ^ rotate (v[4], 25);
            const auto choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const auto t1 = v[7] + s1 + choice + k[i] + w[i];
            const auto s0 = rotate (v[0], 2) ^ rotate (v[0], 13) ^ rotate (v[0], 22);
            const auto majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            // Each round shifts the working words down one place and writes new values into the
            // first and fifth.
            v = { t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6] };
        }

        for (size_t i = 0; i < 8; ++i)
            h[i] += v[i];
    }

    juce::String hex;
    // Each word becomes exactly 8 digits. For example, 0x0000abcd prints as "0000abcd", so the
    // result is always 64 characters.
    for (auto word : h)
        hex << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8);
    return hex;
}
