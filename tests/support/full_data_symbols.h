// Symbols holding data the exact decoder stops at, built codeword by
// codeword where no encoder writes them: GS1 (FNC1 in first position) and
// GB 2312 Hanzi.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/qr_symbols.h"

namespace ivsqr::test {

// Hand-built: "GB:" in byte mode, then two GB 2312 Hanzi (0xB5C2, 0xCAD4),
// then "42" in numeric mode.
inline std::optional<Symbol> hanzi_symbol(int version) {
    const std::vector<BitField> fields = {
        {4, 4},
        {3, 8},
        {'G', 8},
        {'B', 8},
        {':', 8},
        {13, 4},
        {1, 4},
        {2, 8},
        {(0xB5 - 0xA6) * 0x60 + (0xC2 - 0xA1), 13},
        {(0xCA - 0xA6) * 0x60 + (0xD4 - 0xA1), 13},
        {1, 4},
        {2, 10},
        {42, 7},
    };
    return encode_codewords(data_codewords(fields, version, level_bits(QR_ECLEVEL_M)), version, QR_ECLEVEL_M);
}

// Hand-built GS1 data (libqrencode refuses FNC1 in first position): FNC1,
// "0104012345678901" in numeric mode, "10AB-12%%%2115" in alphanumeric mode.
inline std::optional<Symbol> gs1_symbol(int version) {
    std::vector<BitField> fields = {{5, 4}, {1, 4}, {16, 10}};
    for (uint32_t group : {10u, 401u, 234u, 567u, 890u}) fields.push_back({group, 10});
    fields.push_back({1, 4});
    const std::string alnum = "10AB-12%%%2115";
    const char *charset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    auto value = [&](char ch) { return static_cast<uint32_t>(std::strchr(charset, ch) - charset); };
    fields.push_back({2, 4});
    fields.push_back({static_cast<uint32_t>(alnum.size()), 9});
    for (size_t i = 0; i < alnum.size(); i += 2) fields.push_back({value(alnum[i]) * 45 + value(alnum[i + 1]), 11});
    return encode_codewords(data_codewords(fields, version, level_bits(QR_ECLEVEL_M)), version, QR_ECLEVEL_M);
}

}  // namespace ivsqr::test
