// Hand-built data bits for the payload decoders: fields of a few bits each,
// joined in order and packed most significant bit first into a bit stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "decode/codewords.h"
#include "ivs_qr.h"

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

// A string of the given byte values.
inline std::string raw(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Checks the record a payload decoder left: `payload` and zeros after it,
// the data type, ECI designator, status and version.
inline void expect_payload_record(const qr_info_t &info, const std::string &payload, int32_t data_type, int32_t eci,
                                  int32_t status, int32_t version) {
    ASSERT_EQ(info.payload_len, static_cast<int32_t>(payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.payload), payload.size()), payload);
    for (size_t i = payload.size(); i < sizeof info.payload; ++i) ASSERT_EQ(info.payload[i], 0) << i;
    EXPECT_EQ(info.data_type, data_type);
    EXPECT_EQ(info.eci, eci);
    EXPECT_EQ(info.status, status);
    EXPECT_EQ(info.version, version);
}

}  // namespace ivsqr::test
