// What a detection leaves in the scratch buffer, in a form that can be
// compared across buffer addresses and across targets: the fixed zones with
// the two references at 4128/4132 replaced by the offsets they designate
// (and NaN coefficients as one NaN, below), the pixel map of the search
// window, and the result record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ivs_qr.h"

namespace ivsqr::fuzz {

inline uint32_t load_u32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline int32_t load_i32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offsets the references must designate for a frame of width x height.
inline uint32_t pixel_map_offset() { return static_cast<uint32_t>(sizeof(qr_work_area)); }
inline uint32_t fill_stack_offset(uint32_t width, uint32_t height) {
    return static_cast<uint32_t>(sizeof(qr_work_area)) + width * height;
}

// Where addresses fit in 32 bits the references hold addresses inside the
// buffer, otherwise offsets from its start.  Empty when both are right.
inline std::string reference_fault(const uint8_t *base, uint32_t width, uint32_t height) {
    const uint32_t want[2] = {pixel_map_offset(), fill_stack_offset(width, height)};
    const size_t at[2] = {offsetof(qr_work_area, pixels), offsetof(qr_work_area, fill_stack)};
    for (int i = 0; i < 2; ++i) {
        const uint32_t got = load_u32(base + at[i]);
        uint32_t expected = want[i];
        if constexpr (sizeof(uintptr_t) == 4) {
            expected = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + want[i]));
        }
        if (got != expected) {
            return "reference at " + std::to_string(at[i]) + " holds " + std::to_string(got) + ", not " +
                   std::to_string(expected);
        }
    }
    return {};
}

// Degenerate corner sets give perspectives with NaN coefficients.  Which
// NaN an invalid operation makes is the FPU's choice (x86 sets the sign
// bit, Arm does not), and nothing downstream tells NaNs apart, so the
// snapshot takes every NaN coefficient as the one quiet NaN.
inline void canonical_nans(uint8_t *persp) {
    for (size_t k = 0; k < 8; ++k) {
        double c;
        std::memcpy(&c, persp + 8 * k, sizeof c);
        if (c != c) {
            c = std::numeric_limits<double>::quiet_NaN();
            std::memcpy(persp + 8 * k, &c, sizeof c);
        }
    }
}

struct WorkSnapshot {
    std::vector<uint8_t> fixed;  // bytes 0..4135, references as offsets
    std::vector<uint8_t> map;    // roi_w x roi_h
    qr_info_t info{};

    bool operator==(const WorkSnapshot &o) const {
        return fixed == o.fixed && map == o.map && std::memcmp(&info, &o.info, sizeof info) == 0;
    }
};

inline WorkSnapshot snapshot(const uint8_t *base, uint32_t width, uint32_t height, const qr_info_t &info) {
    WorkSnapshot s;
    s.fixed.assign(base, base + sizeof(qr_work_area));
    const uint32_t refs[2] = {pixel_map_offset(), fill_stack_offset(width, height)};
    if (reference_fault(base, width, height).empty()) {
        std::memcpy(s.fixed.data() + offsetof(qr_work_area, pixels), &refs[0], 4);
        std::memcpy(s.fixed.data() + offsetof(qr_work_area, fill_stack), &refs[1], 4);
    }
    for (size_t i = 0; i < QR_FINDER_TABLE_SIZE; ++i) {
        canonical_nans(s.fixed.data() + offsetof(qr_work_area, finders) + i * sizeof(qr_finder) +
                       offsetof(qr_finder, persp));
    }
    canonical_nans(s.fixed.data() + offsetof(qr_work_area, grid) + offsetof(qr_grid, persp));
    const int32_t w = load_i32(base + offsetof(qr_work_area, roi_w));
    const int32_t h = load_i32(base + offsetof(qr_work_area, roi_h));
    if (w > 0 && h > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= uint64_t{width} * height) {
        const uint8_t *map = base + sizeof(qr_work_area);
        s.map.assign(map, map + static_cast<size_t>(w) * static_cast<size_t>(h));
    }
    s.info = info;
    return s;
}

// 64-bit FNV-1a.
inline uint64_t fnv1a(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

inline uint64_t digest(const WorkSnapshot &s) {
    uint64_t h = fnv1a(s.fixed.data(), s.fixed.size());
    h = fnv1a(s.map.data(), s.map.size(), h);
    return fnv1a(reinterpret_cast<const uint8_t *>(&s.info), sizeof s.info, h);
}

}  // namespace ivsqr::fuzz
