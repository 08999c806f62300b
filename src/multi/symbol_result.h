// What the decoder reports of one symbol, and the caller's byte buffer its
// data goes to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "multi/symbol_tables.h"

namespace ivsqr::multi {

// In the order of the stages: of two attempts (as sampled and mirrored) the
// one that got further is reported.
enum class Status : int32_t {
    Ok = 0,
    BadSize = 1,              // no QR version or Micro QR symbol has the matrix's size
    FormatUnreadable = 2,     // no valid format word within three bits
    VersionUnreadable = 3,    // the version copies name two versions, neither the size's
    VersionMismatch = 4,      // the version information names another version than the size
    BlocksUncorrectable = 5,  // a block does not correct within its capacity
    DataInvalid = 6,          // a segment runs past the data, or a value or indicator no symbol holds
    BufferTooSmall = 7,       // the data is read but needs more bytes than the caller's buffer has left
};

enum class SymbolKind : uint8_t { Qr = 0, Micro = 1 };

// Where an ECI designator applies: from byte `offset` of the symbol's data
// on (the bytes before it are in the previous interpretation).
struct EciMark {
    uint32_t designator;  // 0..999999
    int32_t offset;
};
static_assert(sizeof(EciMark) == 8);

inline constexpr int32_t kMaxEciMarks = 8;

// The data modes met, bit i for QR mode indicator i (Micro QR's modes under
// the same bits): numeric 1, alphanumeric 2, structured append 3, byte 4,
// FNC1 first 5, ECI 7, Kanji 8, FNC1 second 9, Hanzi 13.
constexpr uint16_t mode_bit(int32_t indicator) { return static_cast<uint16_t>(1u << indicator); }

enum class Fnc1 : uint8_t { None = 0, First = 1, Second = 2 };

struct SymbolResult {
    Status status = Status::BadSize;          // 0
    SymbolKind kind = SymbolKind::Qr;         // 4
    uint8_t number = 0;                       // 5: version 1..40, or the M-number 1..4
    Level level = Level::L;                   // 6
    uint8_t mask = 0;                         // 7: 0..7 (QR) or 0..3 (Micro QR)
    uint8_t mirrored = 0;                     // 8: 1 when read transposed
    uint8_t symbology_modifier = 0;           // 9: the n of ]Qn, 1..6
    Fnc1 fnc1 = Fnc1::None;                   // 10
    uint8_t structured = 0;                   // 11: 1 when a structured-append header was read
    uint8_t sa_index = 0;                     // 12: position in the series, 0..15
    uint8_t sa_count = 0;                     // 13: symbols in the series, 1..16
    uint8_t sa_parity = 0;                    // 14: XOR of the whole message's bytes
    uint8_t eci_count = 0;                    // 15: marks kept in eci (the first kMaxEciMarks)
    uint16_t modes = 0;                       // 16: mode_bit() of every mode met
    int16_t application_indicator = -1;       // 18: FNC1 second position's byte, -1 none
    int32_t version_info = 0;                 // 20: the version the version information names, 0 none
    int32_t format_errors = 0;                // 24: wrong format bits
    int32_t corrected = 0;                    // 28: codewords corrected over all blocks
    int32_t worst_block = 0;                  // 32: most corrected in one block
    int32_t eci_total = 0;                    // 36: ECI designators met, kept or not
    std::array<EciMark, kMaxEciMarks> eci{};  // 40
    int32_t bytes_offset = 0;                 // 104: first byte in the caller's buffer
    int32_t bytes_length = 0;                 // 108: bytes written; with BufferTooSmall the bytes needed
};
static_assert(sizeof(SymbolResult) == 112);
static_assert(offsetof(SymbolResult, modes) == 16 && offsetof(SymbolResult, version_info) == 20 &&
              offsetof(SymbolResult, eci) == 40 && offsetof(SymbolResult, bytes_offset) == 104);

// The caller's byte buffer: a symbol's bytes are appended at `used`, which
// grows by their length when they fit.  Nothing is ever written at or past
// `capacity`.
struct ByteBuffer {
    uint8_t *data = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;
};

}  // namespace ivsqr::multi
