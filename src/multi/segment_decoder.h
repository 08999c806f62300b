// The data segments of a corrected symbol into the caller's bytes: every
// mode of QR Model 2 (numeric, alphanumeric, byte, Kanji, ECI, FNC1 in
// first and second position, structured append) and GB 2312 Hanzi, and
// Micro QR's own mode indicators and counts.
#pragma once

#include <cstdint>
#include <span>

#include "multi/symbol_result.h"
#include "multi/symbol_tables.h"

namespace ivsqr::multi {

inline constexpr uint8_t kGroupSeparator = 0x1D;      // what FNC1 stands for in the data
inline constexpr int32_t kStructuredAppendBits = 16;  // index 4, count - 1 4, parity 8
inline constexpr int32_t kApplicationIndicatorBits = 8;
inline constexpr int32_t kHanziSubsetBits = 4;
inline constexpr int32_t kHanziSubsetGb2312 = 1;

// How data no encoder writes is taken.
// - Strict, the reader's own: such data is invalid, and a symbol whose
//   bytes do not fit in out is decoded to the end, bytes_length giving the
//   bytes it needs.
// - ExactCompatible, the exact decoder's reading of QR symbols, which the
//   robust mode's segment decoder keeps (so that it can be expressed with
//   this one): an unknown mode indicator, a Hanzi subset other than
//   GB 2312 and an application indicator of no defined meaning end the data
//   (Ok); numeric and alphanumeric values past their range fold (the low
//   digits; the character of the value modulo 45); a count cut by the end
//   of the data is the value of the bits there are; an ECI designator of any
//   prefix is taken, reported as the exact decoder reports it (the prefix
//   bits kept: b, b * 256 + c or b * 65536 + c for first byte b); and a
//   segment whose announced bytes do not fit in out stops the decode before
//   it: BufferTooSmall with bytes_length the bytes of the segments before
//   it, all written.
enum class SegmentRules : uint8_t { Strict = 0, ExactCompatible = 1 };

// The symbol the data comes from: kind and version (or M-number).
struct SegmentSource {
    SymbolKind kind;
    int32_t number;
};

// Decodes `bits` bits of `data` (most significant bit first) into out at
// out[0 .. out.size()), setting in r: modes, fnc1, application_indicator,
// the structured-append fields, the ECI marks, symbology_modifier and
// bytes_length (the bytes the data holds, also when they do not fit).
// - Numeric groups of 3, 2, 1 digits in 10, 7, 4 bits; a group value past
//   its digits is invalid.  Alphanumeric pairs in 11 bits, a last single in
//   6; values past the 45 characters are invalid.
// - Kanji: each 13-bit value to its Shift JIS pair; Hanzi (subset 1, GB
//   2312): each 13-bit value to its GB 2312 pair.  Another subset is invalid.
// - ECI: the designator in one, two or three bytes (prefix 0, 10, 110);
//   its mark's offset is the number of bytes decoded before it.
// - FNC1: in alphanumeric segments after it, "%" is GS (0x1D) and "%%" a
//   literal "%"; in second position the application indicator goes in
//   front of the data where it stands, 0..99 as two digits, 165..190 and
//   197..222 as the letter of its value less 100 (other values invalid).
// - The data ends at the terminator, at fewer bits than a terminator, or
//   (Micro QR) at a numeric segment of count 0, which is the terminator.
// The symbology identifier's modifier: 1 plain, 3 FNC1 first, 5 FNC1
// second, one more each when an ECI designator was met.
// Returns Ok, DataInvalid or BufferTooSmall (nothing written past out).
Status decode_segments(std::span<const uint8_t> data, int32_t bits, SegmentSource source, std::span<uint8_t> out,
                       SymbolResult &r, SegmentRules rules = SegmentRules::Strict);

// What the exact decoder's record says of a QR symbol's data besides what
// SymbolResult holds, as an ExactCompatible decode finds it (the robust
// mode's record is filled from it).
struct ExactTrail {
    int32_t bits_read = 0;  // bits the segment loop consumed, the indicator it ended at included
    int32_t data_type = 0;  // highest mode indicator of the data segments read whole, 0 none
    int32_t eci = -1;       // the last ECI designator as reported (prefix bits kept; one cut short
                            // leaves its first byte), -1 none
    bool extended = false;  // data past an indicator the exact decoder ends at was begun: FNC1 in
                            // either position, structured append, or Hanzi of subset GB 2312
};

// decode_segments under ExactCompatible rules, with the trail besides.
Status decode_segments(std::span<const uint8_t> data, int32_t bits, SegmentSource source, std::span<uint8_t> out,
                       SymbolResult &r, ExactTrail &trail);

}  // namespace ivsqr::multi
