// Results of one decoding attempt.
#pragma once

#include <cstdint>

namespace ivsqr::decode {

inline constexpr int32_t QR_DEC_OK = 0;
inline constexpr int32_t QR_DEC_BAD_VERSION = 2;           // size gives no version 1..17
inline constexpr int32_t QR_DEC_FORMAT_UNCORRECTABLE = 3;  // neither format copy corrects
inline constexpr int32_t QR_DEC_BLOCK_UNCORRECTABLE = 4;   // a block keeps a syndrome
inline constexpr int32_t QR_DEC_CAPACITY_EXCEEDED = 6;     // a buffer or payload limit
inline constexpr int32_t QR_DEC_DATA_SHORT = 7;            // data ends inside a segment

// The status field of the result record (qr_info_t), as the public header
// states it.
enum RecordStatus : int32_t {
    kStatusDecoded = 0,    // a decoding attempt ran and succeeded
    kStatusNoFinder = 1,   // no finder pattern in the search window
    kStatusNoPayload = 2,  // finder patterns found, no candidate gave a payload
    kStatusTooLong = 3,    // the last attempt stopped at a segment the payload had no room for
};

}  // namespace ivsqr::decode
