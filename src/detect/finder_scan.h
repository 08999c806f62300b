// Finder-pattern scan (1:1:3:1:1 runs) and finder records.
#pragma once

#include <array>
#include <cstdint>

#include "work_area.h"

namespace ivsqr::detect {

// Expected run lengths, in modules, from the left outer dark run to the right.
inline constexpr std::array<int32_t, 5> qr_finder_ratios{1, 1, 3, 1, 1};

// The run test of the scan: the five runs dark, light, dark, light, dark
// (oldest first, each at least one pixel) within three quarters of a module
// of the ratios, the module being the mean of the four outer runs (integer
// divisions).
bool qr_runs_match(const int32_t runs[5]);

// Scans the binary map row by row, creating regions on demand and filling the
// finder table; stops early when a 17th finder is accepted.
void qr_scan_finders(const WorkArea &work);

// What the region checks of a run match led to; kTableFull ends the scan.
enum class FinderCandidate { kRejected, kRecorded, kTableFull };

// The region checks of qr_scan_finders for the runs ending at the light
// pixel (x, y), and the finder record when they pass and there is room.
FinderCandidate qr_check_candidate(const WorkArea &work, const int32_t runs[5], int32_t x, int32_t y);

// Makes finder record number finder_count from the ring and core regions and
// finds the ring's four corners.  The caller has checked that there is room.
void qr_record_finder(const WorkArea &work, int32_t ring, int32_t core);

// The record itself, the one routine every finder check ends in: finder
// number finder_count with ring region `ring`, centre region `core`, the
// ring corners given (cyclic) and no grid yet, both regions marked as its
// own; returns its index.  The caller has checked that there is room.
int32_t qr_add_finder(const WorkArea &work, int32_t ring, int32_t core, const qr_point corners[4]);

// Final set-up: perspective over each finder's 7 x 7 modules, and its centre.
void qr_setup_finders(const WorkArea &work);

}  // namespace ivsqr::detect
