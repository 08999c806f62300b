// The multi-symbol reader's second stage: the grid of one finder triple at
// one size, fitted on the grey frame and sampled into a module matrix.
//
// One projective map through the three finder centres and the bottom-right
// alignment pattern, then, from version 7 on (more than one alignment
// pattern a side), a correction fitted to the alignment-pattern lattice:
// each pattern is searched near where the map and the corrections of its
// neighbours already found put it, and every module is moved by the
// corrections of the four lattice points around it, interpolated across
// its cell.  That follows lens and paper distortion region by region, which
// no single map over a large symbol does.
#pragma once

#include <cstdint>

#include "multi/module_matrix.h"
#include "multi/scan/ring_map.h"
#include "multi/symbol_tables.h"
#include "robust/finders/subpixel.h"
#include "robust/grids/module_map.h"
#include "robust/point.h"

namespace ivsqr::multi {

// The three finders of a candidate symbol (centres in the grey window's
// pixels) with their module sizes and grey thresholds.
struct TripleGuess {
    robust::Vec tl, tr, bl;
    float t_tl, t_tr, t_bl;
    // The ring corners of the top-right and bottom-left finders nearest the
    // top-left one: the top-right finder's left edge and the bottom-left
    // finder's top edge, which meet at grid point (size - 7, size - 7) and
    // show the perspective the finder centres alone do not.
    robust::Vec tr_edge[2], bl_edge[2];
    bool use_edges;  // false: the fit from the centres alone
    // Instead: the fit through the three finders' ring corners (tl, tr, bl).
    bool use_rings = false;
    RingFinder rings[3]{};
};

// Lattice points per side: the alignment centres of version 35 and up.
inline constexpr int32_t kLatticeSide = kMaxAlignCentres;

// A grid fitted to a triple: the map from module coordinates (the symbol's
// top-left corner at (0, 0), module (c, r) centred at (c + 0.5, r + 0.5))
// to grey-window pixels, with the lattice corrections.
struct FittedGrid {
    int32_t size = 0;
    robust::ModuleMap map{};
    int32_t lattice = 0;                              // lattice points per side, 0: none
    float pos[kLatticeSide]{};                        // their module coordinate (row and column alike)
    robust::Vec shift[kLatticeSide][kLatticeSide]{};  // [row][col], in pixels
    int32_t found = 0;                                // alignment patterns confirmed

    robust::Vec at(float u, float v) const;
};

// Fits the grid of `size` (21..177) to the triple; false when no map can be
// made from it.
bool qr_fit_grid(const robust::GreyWindow &grey, const TripleGuess &t, int32_t size, FittedGrid &out);

// The grey threshold at module point (u, v): the plane through the three
// finders' thresholds.
float qr_grid_threshold(const TripleGuess &t, int32_t size, float u, float v);

// The alignment pattern by its shape alone, for blur that greys its light
// ring out against any fixed threshold: on a half-module lattice within
// `radius` modules of q (eu, ev one module along the columns and rows),
// the point where the light ring's mean grey stands furthest above the
// mean of the centre module and the outer ring, then placed to an eighth
// of a module.  Confirmed (q moved there) when that contrast is at least
// kBlurredAlignContrast of the grey span of the 5 x 5 modules around it
// and at least kBlurredAlignLevels grey levels (flat grey under noise
// shows a quarter of its span somewhere, hardly 8 levels).
inline constexpr float kBlurredAlignContrast = 0.25f;
inline constexpr float kBlurredAlignLevels = 8.0f;
inline constexpr float kBlurredAlignRadius = 2.0f;  // modules, around the point the other searches left
bool qr_find_blurred_alignment(const robust::GreyWindow &grey, robust::Vec &q, robust::Vec eu, robust::Vec ev,
                               float radius);

// A grid whose format information reads but whose blocks do not correct,
// without a lattice: its fourth point climbed again in clarity from where
// the fit left it, up to kRefitRounds rounds a step size (the grey fit's
// climb), the map moved there; false when the point stays put.
inline constexpr int32_t kRefitRounds = 4;
bool qr_refit_fourth_point(const robust::GreyWindow &grey, const TripleGuess &t, FittedGrid &g);

// The same grid with its fourth point where the finder centres alone put
// it (the parallelogram's corner): a sharp small symbol's clarity can
// climb a whole module off; false with a lattice, when the point is there
// already or no map can be made.
bool qr_affine_fourth_point(const TripleGuess &t, FittedGrid &g);

// Bytes of the sampling scratch: the module greys and their summed table.
inline constexpr int32_t kSampleScratchBytes = kMaxQrSize * kMaxQrSize + 4 * (kMaxQrSize + 1) * (kMaxQrSize + 1);

// Half side, in modules, of the block kNear averages: 3 x 3, narrow enough
// to follow the steep light falling off a glare spot over a few modules.
inline constexpr int32_t kNearCells = 1;

// How the modules are told dark from light.
enum class ModuleThreshold {
    kPlane,  // against the plane of the finders' thresholds
    kLocal,  // against the mean grey of the 9 x 9 modules around each
    kNear,   // against the mean of the kNearCells-wide block around each
};

// How the timing modules are told dark from light.
enum class TimingTest {
    kPlane,       // against the plane of the finders' thresholds
    kNeighbours,  // against the mean of its two neighbours along the line (blur
                  // greys single modules out against the plane)
};

// Samples the grid's module greys into `scratch` (kSampleScratchBytes,
// any alignment) and reports whether its timing lines alternate as a
// symbol's do (robust::qr_timing_alternates), their modules told apart the
// `timing` way; nothing else is written.
bool qr_sample_grid(const robust::GreyWindow &grey, const TripleGuess &t, const FittedGrid &g, uint8_t *scratch,
                    TimingTest timing = TimingTest::kPlane);

// The matrix from the greys qr_sample_grid left in `scratch`.
void qr_threshold_grid(const TripleGuess &t, int32_t size, ModuleThreshold how, uint8_t *scratch, ModuleMatrix &m);

}  // namespace ivsqr::multi
