// Hand-built data bits for the payload decoders: fields of a few bits each,
// joined in order and packed most significant bit first into a bit stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/codewords.h"

namespace ivsqr::test {

struct Field {
    uint32_t value;
    int width;
};
using Bits = std::vector<Field>;

inline Bits operator+(Bits a, const Bits &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bits repeat(const Bits &b, int times) {
    Bits out;
    for (int i = 0; i < times; ++i) out = out + b;
    return out;
}

// One 8-bit field per byte of s.
inline Bits bytes(const std::string &s) {
    Bits out;
    for (unsigned char c : s) out.push_back({c, 8});
    return out;
}

inline decode::qr_bitstream stream_of(const Bits &bits) {
    decode::qr_bitstream st;
    std::memset(&st, 0, sizeof st);
    for (const Field &f : bits) {
        for (int k = f.width - 1; k >= 0; --k) {
            if ((f.value >> k) & 1u) st.data[st.bit_count / 8] |= static_cast<uint8_t>(0x80u >> (st.bit_count % 8));
            ++st.bit_count;
        }
    }
    return st;
}

}  // namespace ivsqr::test
