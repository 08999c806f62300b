// Invariants of the result record that hold after every detection and
// every decoding attempt, whatever the input: shared by the fuzz targets
// and the hostile-frame tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ivs_qr.h"

namespace ivsqr::fuzz {

// nullptr when the record is sound, otherwise what is wrong with it.
// `full_modes`: a record of the robust mode's full data modes, where
// data_type may also be QR_MODE_HANZI.
inline const char *record_fault(const qr_info_t &info, bool full_modes = false) {
    if (info.status < 0 || info.status > 3) return "status outside 0..3";
    if (info.payload_len < -1 || info.payload_len > 255) return "payload_len outside -1..255";
    const int32_t first_free = info.payload_len < 0 ? 0 : info.payload_len;
    for (int32_t i = first_free; i < 256; ++i) {
        if (info.payload[i] != 0) return "a non-zero byte after the payload";
    }
    if (info.status == 1) {
        // Nothing beyond the start of the detection happened.
        if (info.payload_len != -1 || info.version != 0 || info.ecc_level != 0 || info.mask != 0 ||
            info.data_type != 0 || info.eci != 0) {
            return "status 1 with fields other than payload_len -1 and zeros";
        }
    }
    // 0 and 3 are only ever written after a decoding attempt cleared the record.
    if ((info.status == 0 || info.status == 3) && info.payload_len < 0) {
        return "status 0 or 3 without a decoding attempt";
    }
    if (info.ecc_level < 0 || info.ecc_level > 3) return "ecc_level outside 0..3";
    if (info.mask < 0 || info.mask > 7) return "mask outside 0..7";
    switch (info.data_type) {
        case 0:
        case QR_MODE_NUMERIC:
        case QR_MODE_ALNUM:
        case QR_MODE_BYTE:
        case QR_MODE_KANJI: break;
        case QR_MODE_HANZI:
            if (full_modes) break;
            return "data_type not a data mode";
        default: return "data_type not a data mode";
    }
    if (info.eci < 0 || info.eci > 0xFFFFFF) return "eci beyond three designator bytes";
    return nullptr;
}

// The version a detection can report: grids have 17 + 4k modules, k 0..17.
inline const char *detection_version_fault(const qr_info_t &info) {
    return info.version < 0 || info.version > 17 ? "version outside 0..17" : nullptr;
}

[[noreturn]] inline void fail(const char *what, const char *detail) {
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail);
    std::abort();
}

inline void require_sound(const qr_info_t &info, const char *what) {
    if (const char *fault = record_fault(info)) fail(what, fault);
}

}  // namespace ivsqr::fuzz
