// The multi-symbol reader over one frame.
#include "multi/scan/entry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "multi/decode_matrix.h"
#include "multi/scan/frame_look.h"
#include "multi/scan/map_read.h"
#include "multi/scan/micro.h"
#include "multi/scan/quarter.h"
#include "multi/scan/sample.h"
#include "multi/scan/saw.h"
#include "robust/grids/quarter_scale.h"

namespace ivsqr::multi {

using robust::add;
using robust::cross;
using robust::dot;
using robust::GreyWindow;
using robust::norm;
using robust::scale;
using robust::sub;
using robust::Vec;

namespace {

// A finder triple: finders tl, tr and bl by their index in the frame's list.
struct Candidate {
    int16_t tl, tr, bl;
    uint16_t saw;   // QR_SCAN_SAW_* >> kSawShift of a triple that did not read
    float badness;  // |cos| + |1 - side ratio| + module-size spread: 0 for a square symbol seen head on
};
static_assert(sizeof(Candidate) == 12);

// The caller's buffer, from its first 16-byte boundary on.
struct ScanState {
    FrameFinders finders;
    Candidate candidates[kMaxCandidates];
    int32_t candidate_count;
    ModuleMatrix matrix;
    DecodeScratch decode;
    uint8_t sample[kSampleScratchBytes];
    // Then the quads (capacity + 1 of them), then the window's work area.
};

// The public header states the buffer size from these.
static_assert(sizeof(ScanState) == 187612);
constexpr uint32_t kAlignSlack = 16;

// The triple's QR_SCAN_SAW_* bits as its record keeps them.
constexpr uint32_t kSawShift = 4;
// The result's QR_SCAN_SAW_* bits and the version bits beside them.
constexpr uint32_t kSawFlags = ~static_cast<uint32_t>(0xfu);

size_t align_up(size_t n) { return (n + 15u) & ~static_cast<size_t>(15u); }

constexpr float kMinSpanModules = 12.0f;   // finder centres apart, in modules: 14 (version 1) ..
constexpr float kMaxSpanModules = 180.0f;  // 170 (version 40), with slack

// The triples among the finders of one kind (dark or light), keeping the
// kMaxCandidates best-formed.
void form_triples(const FrameFinders &f, ScanState &s) {
    s.candidate_count = 0;
    const int32_t n = f.count;
    for (int32_t c = 0; c < n; ++c) {
        const FrameFinder &tl = f.at[c];
        for (int32_t a = 0; a < n; ++a) {
            if (a == c || f.at[a].light != tl.light) {
                continue;
            }
            const Vec va = sub(f.at[a].centre, tl.centre);
            const float la = norm(va);
            const float ma = 0.5f * (tl.module + f.at[a].module);
            if (!(la > kMinSpanModules * ma && la < kMaxSpanModules * ma)) {
                continue;
            }
            for (int32_t b = a + 1; b < n; ++b) {
                if (b == c || f.at[b].light != tl.light) {
                    continue;
                }
                const Vec vb = sub(f.at[b].centre, tl.centre);
                const float lb = norm(vb);
                const float lo = la < lb ? la : lb;
                const float hi = la < lb ? lb : la;
                const float cosine = std::fabs(dot(va, vb)) / (la * lb);
                const float m0 = tl.module;
                const float m1 = f.at[a].module;
                const float m2 = f.at[b].module;
                const float mlo = std::min(m0, std::min(m1, m2));
                const float mhi = std::max(m0, std::max(m1, m2));
                if (!qr_triple_formed(TripleShape{cosine, hi / lo, mhi / mlo})) {
                    continue;
                }
                Candidate cand{};
                cand.tl = static_cast<int16_t>(c);
                // With y down, the top-right finder lies clockwise of the
                // bottom-left one; a mirrored symbol is read transposed by
                // the decoder.
                const bool a_right = cross(va, vb) > 0.0f;
                cand.tr = static_cast<int16_t>(a_right ? a : b);
                cand.bl = static_cast<int16_t>(a_right ? b : a);
                cand.badness = cosine + (hi / lo - 1.0f) + (mhi / mlo - 1.0f);
                if (s.candidate_count < kMaxCandidates) {
                    s.candidates[s.candidate_count++] = cand;
                    continue;
                }
                int32_t worst = 0;
                for (int32_t k = 1; k < kMaxCandidates; ++k) {
                    worst = s.candidates[k].badness > s.candidates[worst].badness ? k : worst;
                }
                if (cand.badness < s.candidates[worst].badness) {
                    s.candidates[worst] = cand;
                }
            }
        }
    }
    std::sort(s.candidates, s.candidates + s.candidate_count,
              [](const Candidate &x, const Candidate &y) { return x.badness < y.badness; });
}

bool inside(const Quad &q, Vec p) {
    int32_t sign = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const float c = cross(sub(q.p[(k + 1) & 3], q.p[k]), sub(p, q.p[k]));
        const int32_t sc = c > 0.0f ? 1 : (c < 0.0f ? -1 : 0);
        if (sc != 0) {
            if (sign != 0 && sc != sign) {
                return false;
            }
            sign = sc;
        }
    }
    return true;
}

// Marks the finders inside a symbol read as taken (used); whether any
// finder is left.
bool mark_taken(FrameFinders &f, const Quad *quads, uint32_t seen) {
    bool left = false;
    for (int32_t i = 0; i < f.count; ++i) {
        for (uint32_t q = 0; q < seen && f.at[i].used == 0; ++q) {
            f.at[i].used = inside(quads[q], f.at[i].centre) ? 1 : 0;
        }
        left = left || f.at[i].used == 0;
    }
    return left;
}

// Whether a finder of the triple lies inside a symbol read clean (one read
// with codewords corrected may have another drawn over it).
bool masked_triple(const FrameFinders &f, const Candidate &c, const Quad *quads, uint32_t seen) {
    for (uint32_t q = 0; q < seen; ++q) {
        if (quads[q].clean != 0 && (inside(quads[q], f.at[c.tl].centre) || inside(quads[q], f.at[c.tr].centre) ||
                                    inside(quads[q], f.at[c.bl].centre))) {
            return true;
        }
    }
    return false;
}

}  // namespace

float qr_size_estimate(float to_tr, float to_bl, float m_tl, float m_tr, float m_bl) {
    const float lo = std::min(m_tl, std::min(m_tr, m_bl));
    const float hi = std::max(m_tl, std::max(m_tr, m_bl));
    if (hi < kSizeEstimatePerspective * lo) {
        return 0.5f * (to_tr + to_bl) * 3.0f / (m_tl + m_tr + m_bl) + 7.0f;
    }
    return 0.5f * (to_tr / std::sqrt(m_tl * m_tr) + to_bl / std::sqrt(m_tl * m_bl)) + 7.0f;
}

namespace {

// Sizes near the finder spacing's estimate, nearest first.
int32_t sizes_for(float estimate, int32_t out[kSizesPerTriple]) {
    const float steps = std::floor((estimate - 17.0f) / 4.0f + 0.5f);
    const int32_t v = steps < 1.0f ? 1 : (steps > 40.0f ? 40 : static_cast<int32_t>(steps));
    const float frac = (estimate - 17.0f) / 4.0f - static_cast<float>(v);
    const int32_t order[kSizesPerTriple] = {v, frac >= 0.0f ? v + 1 : v - 1, frac >= 0.0f ? v - 1 : v + 1};
    int32_t n = 0;
    for (const int32_t o : order) {
        if (o >= kMinVersion && o <= kMaxVersion) {
            out[n++] = qr_size(o);
        }
    }
    return n;
}

// The two ring corners of f nearest to p.
void nearest_corners(const FrameFinder &f, Vec p, Vec out[2]) {
    int32_t first = 0;
    int32_t second = 1;
    float d_first = norm(sub(f.ring[0], p));
    float d_second = norm(sub(f.ring[1], p));
    if (d_second < d_first) {
        std::swap(first, second);
        std::swap(d_first, d_second);
    }
    for (int32_t k = 2; k < 4; ++k) {
        const float d = norm(sub(f.ring[k], p));
        if (d < d_first) {
            second = first;
            d_second = d_first;
            first = k;
            d_first = d;
        } else if (d < d_second) {
            second = k;
            d_second = d;
        }
    }
    out[0] = f.ring[first];
    out[1] = f.ring[second];
}

// What a triple came to.
struct TripleRead {
    bool read = false;
    SymbolResult r{};
    FittedGrid grid{};
    uint32_t saw = 0;  // QR_SCAN_SAW_* of the decodes that failed
};

// Fits, samples and decodes one triple at the sizes its spacing suggests
// (and the one its version information names); the symbol's bytes into out.
TripleRead read_triple(const GreyWindow &grey, const FrameFinders &f, const Candidate &c, ScanState &s,
                       ByteBuffer &bytes) {
    TripleRead got;
    const FrameFinder &tl = f.at[c.tl];
    const FrameFinder &tr = f.at[c.tr];
    const FrameFinder &bl = f.at[c.bl];
    TripleGuess t{tl.centre, tr.centre, bl.centre, tl.threshold, tr.threshold, bl.threshold, {}, {}, true};
    const FrameFinder *three[3] = {&tl, &tr, &bl};
    for (int32_t k = 0; k < 3; ++k) {
        t.rings[k].centre = three[k]->centre;
        for (int32_t corner = 0; corner < 4; ++corner) {
            t.rings[k].ring[corner] = three[k]->ring[corner];
        }
    }
    nearest_corners(tr, tl.centre, t.tr_edge);
    nearest_corners(bl, tl.centre, t.bl_edge);
    const float estimate = qr_size_estimate(norm(sub(tr.centre, tl.centre)), norm(sub(bl.centre, tl.centre)), tl.module,
                                            tr.module, bl.module);
    int32_t sizes[kSizesPerTriple + 1];
    int32_t n = 0;
    bool named = false;
    // Each size fitted through the finders' edges first, then from their
    // centres alone (small finders' ring corners are coarse), then through
    // all their ring corners (strong perspective).
    constexpr int32_t kStartCount = 3;
    // The greys in s.sample read against each threshold in turn; true on a
    // symbol, `blocks_failed` set when one read its format but its data
    // did not correct.
    bool blocks_failed = false;
    const auto decode_as = [&](std::initializer_list<ModuleThreshold> hows) {
        for (const ModuleThreshold how : hows) {
            qr_threshold_grid(t, got.grid.size, how, s.sample, s.matrix);
            const Status st = decode_matrix(s.matrix, bytes, got.r, s.decode);
            if (st == Status::Ok || st == Status::BufferTooSmall) {
                return true;
            }
            blocks_failed = blocks_failed || st == Status::BlocksUncorrectable;
            got.saw = qr_merge_saw(got.saw, qr_decode_saw(st, got.r, s.matrix));
        }
        return false;
    };
    // The timing lines taken against the threshold plane; only where no
    // grid of the triple showed them so, each module against its
    // neighbours (blur), every size and start again.
    bool timed = false;
    for (const TimingTest timing : {TimingTest::kPlane, TimingTest::kNeighbours}) {
        if (timed) {
            break;
        }
        n = sizes_for(estimate, sizes);
        named = false;
        bool refitted = false;
        for (int32_t step = 0; step < kStartCount * n; ++step) {
            const int32_t k = step / kStartCount;
            t.use_edges = step % kStartCount == 0;
            t.use_rings = step % kStartCount == 2;
            if (!qr_fit_grid(grey, t, sizes[k], got.grid) || !qr_sample_grid(grey, t, got.grid, s.sample, timing)) {
                continue;
            }
            timed = true;
            blocks_failed = false;
            bool to_named = false;
            for (const ModuleThreshold how : {ModuleThreshold::kPlane, ModuleThreshold::kLocal}) {
                if (decode_as({how})) {
                    got.read = true;
                    return got;
                }
                // The version information names the size: tried next, once.
                const int32_t named_size = got.r.version_info > 0 ? qr_size(got.r.version_info) : 0;
                if (!named && named_size != 0 && named_size != sizes[k]) {
                    // Next, before the sizes the spacing suggested after this one.
                    named = true;
                    for (int32_t j = n; j > k + 1; --j) {
                        sizes[j] = sizes[j - 1];
                    }
                    sizes[k + 1] = named_size;
                    ++n;
                    step = kStartCount * k + kStartCount - 1;  // on to the named size
                    to_named = true;
                    break;
                }
            }
            // The first grid of the triple whose format read and whose data did
            // not: its fourth point refitted (then all three thresholds), else
            // the narrow threshold on the greys as sampled; then the fourth
            // point where the finder centres alone put it.
            if (to_named || !blocks_failed || refitted) {
                continue;
            }
            refitted = true;
            const FittedGrid fitted = got.grid;
            const auto read_all = [&] {
                return qr_sample_grid(grey, t, got.grid, s.sample, timing) &&
                       decode_as({ModuleThreshold::kPlane, ModuleThreshold::kLocal, ModuleThreshold::kNear});
            };
            if (qr_refit_fourth_point(grey, t, got.grid) ? read_all() : decode_as({ModuleThreshold::kNear})) {
                got.read = true;
                return got;
            }
            got.grid = fitted;
            if (qr_affine_fourth_point(t, got.grid) && read_all()) {
                got.read = true;
                return got;
            }
        }
    }
    return got;
}

// The corners of a symbol of `size` read through `grid` (module
// coordinates to frame pixels), in the symbol's own order.
template <class Grid>
Quad quad_of(const Grid &grid, int32_t size, bool mirrored) {
    const float side = static_cast<float>(size);
    Quad q{{grid.at(0.0f, 0.0f), grid.at(side, 0.0f), grid.at(side, side), grid.at(0.0f, side)}};
    if (mirrored) {
        // The symbol's own top-right corner is the grid's bottom-left.
        const Vec t = q.p[1];
        q.p[1] = q.p[3];
        q.p[3] = t;
    }
    return q;
}

// The frame pixel convention of the public record: pixel (x, y) covers
// [x, x + 1) x [y, y + 1).
constexpr float kToRecord = 0.5f;

void fill_record(const SymbolResult &r, const Quad &q, bool light, qr_symbol_t &rec) {
    std::memset(&rec, 0, sizeof rec);
    for (int32_t k = 0; k < 4; ++k) {
        rec.corners[2 * k] = q.p[k].x + kToRecord;
        rec.corners[2 * k + 1] = q.p[k].y + kToRecord;
    }
    rec.bytes_offset = static_cast<uint32_t>(r.bytes_offset);
    rec.bytes_length = static_cast<uint32_t>(r.bytes_length);
    rec.kind = static_cast<uint8_t>(r.kind);
    rec.version = r.number;
    rec.ecc_level = static_cast<uint8_t>(r.level);
    rec.mask = r.mask;
    rec.flags = static_cast<uint8_t>((r.mirrored != 0 ? QR_SYMBOL_MIRRORED : 0u) |
                                     (light ? QR_SYMBOL_LIGHT_ON_DARK : 0u) |
                                     (r.status == Status::BufferTooSmall ? QR_SYMBOL_BYTES_MISSING : 0u));
    rec.symbology_modifier = r.symbology_modifier;
    rec.fnc1 = static_cast<uint8_t>(r.fnc1);
    rec.structured = r.structured;
    rec.sa_index = r.sa_index;
    rec.sa_count = r.sa_count;
    rec.sa_parity = r.sa_parity;
    rec.eci_count = r.eci_count;
    rec.modes = r.modes;
    rec.application_indicator = r.application_indicator;
    rec.corrected = r.corrected;
    for (int32_t k = 0; k < r.eci_count && k < kMaxEciMarks; ++k) {
        rec.eci[k].designator = r.eci[static_cast<size_t>(k)].designator;
        rec.eci[k].offset = static_cast<uint32_t>(r.eci[static_cast<size_t>(k)].offset);
    }
}

// What the triples no symbol took saw, into the result's flags.
void merge_saw(const FrameFinders &f, const ScanState &s, const Quad *quads, uint32_t seen, uint32_t &flags) {
    uint32_t saw = flags & kSawFlags;
    for (int32_t k = 0; k < s.candidate_count; ++k) {
        const Candidate &c = s.candidates[k];
        if (c.saw == 0 || f.at[c.tl].used != 0 || f.at[c.tr].used != 0 || f.at[c.bl].used != 0) {
            continue;
        }
        if (!masked_triple(f, c, quads, seen)) {
            saw = qr_merge_saw(saw, static_cast<uint32_t>(c.saw) << kSawShift);
        }
    }
    flags = (flags & ~kSawFlags) | (saw & ~kSawModel2);
}

// The triples whose grid read the format information and whose data did
// not, to be read again on the binary map (map_read.h).
struct MapTriples {
    Candidate at[kMaxMapTriples];
    int32_t count = 0;

    void note(const Candidate &c, uint32_t saw) {
        if (count < kMaxMapTriples && (saw & (QR_SCAN_SAW_FORMAT | QR_SCAN_SAW_MODEL1)) != 0) {
            at[count++] = c;
        }
    }
};

// The noted triples that no symbol read since has taken, each read on the
// binary map of the window around it; `report` takes a symbol read (false
// when the records are full).
template <class Report>
void read_on_maps(const qr_image_t &image, const Rect &rect, const MapTriples &triples, uint8_t *work, ScanState &s,
                  const Quad *quads, const uint32_t &seen, uint32_t capacity, ByteBuffer &bytes, Report report) {
    FrameFinder *f = s.finders.at;
    for (int32_t k = 0; k < triples.count; ++k) {
        const Candidate &c = triples.at[k];
        if (f[c.tl].used != 0 || f[c.tr].used != 0 || f[c.bl].used != 0 || masked_triple(s.finders, c, quads, seen)) {
            continue;
        }
        const float module = (f[c.tl].module + f[c.tr].module + f[c.bl].module) / 3.0f;
        const Rect win = qr_map_window(rect, f[c.tl].centre, f[c.tr].centre, f[c.bl].centre, module);
        ByteBuffer none{nullptr, 0, 0};
        const MapRead got = qr_read_on_map(image, win, f[c.tl].light != 0, work, s.matrix, s.decode,
                                           seen < capacity ? bytes : none);
        const Vec middle = scale(add(add(got.quad.p[0], got.quad.p[1]), add(got.quad.p[2], got.quad.p[3])), 0.25f);
        bool again = false;
        for (uint32_t q = 0; q < seen && got.read && !again; ++q) {
            again = inside(quads[q], middle);  // a symbol read before, seen in this window too
        }
        if (!got.read || again) {
            continue;
        }
        f[c.tl].used = f[c.tr].used = f[c.bl].used = 1;
        if (!report(got.r, got.quad, f[c.tl].light != 0)) {
            return;
        }
    }
}

// One search of `image` within `rect`: the finders level by level, the
// triples, those read again on the binary map, then Micro QR; each symbol
// read goes to `report` (false when the records are full), which puts it
// in quads[seen] and counts it in `seen`.
template <class Report>
void search_image(const qr_image_t &image, const Rect &rect, uint32_t flags, uint8_t *work, ScanState *s,
                  const Quad *quads, const uint32_t &seen, int32_t &fits, ScanOutput &out, ByteBuffer &bytes,
                  Report report);

}  // namespace

bool qr_triple_formed(const TripleShape &t) {
    return t.cosine < kMaxTripleCos && t.side_ratio < kMaxTripleSideRatio && t.module_ratio < kMaxTripleModuleRatio;
}

uint32_t scan_buffer_size(uint32_t width, uint32_t height, uint32_t capacity) {
    if (width < static_cast<uint32_t>(kMinFrameSide) || width > static_cast<uint32_t>(kMaxFrameSide) ||
        height < static_cast<uint32_t>(kMinFrameSide) || height > static_cast<uint32_t>(kMaxFrameSide) ||
        capacity < 1 || capacity > kMaxResults) {
        return 0;
    }
    return static_cast<uint32_t>(kAlignSlack + align_up(sizeof(ScanState)) + align_up(sizeof(Quad) * (capacity + 1))) +
           window_work_bytes(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

void qr_scan_frame(const qr_image_t &image, const Rect &rect, uint32_t flags, uint8_t *buffer, ScanOutput &out) {
    const auto base = reinterpret_cast<uintptr_t>(buffer);
    uint8_t *aligned = buffer + ((16u - (base & 15u)) & 15u);
    auto *s = new (aligned) ScanState;
    auto *quads = new (aligned + align_up(sizeof(ScanState))) Quad[out.capacity + 1];
    uint8_t *work = aligned + align_up(sizeof(ScanState)) + align_up(sizeof(Quad) * (out.capacity + 1));

    qr_scan_result_t &res = out.result;
    res = qr_scan_result_t{};
    s->finders.count = 0;
    s->finders.windows = 0;
    s->finders.dropped = 0;
    ByteBuffer bytes{out.bytes, static_cast<int32_t>(out.bytes_size), 0};
    int32_t fits = 0;
    uint32_t seen = 0;
    // The records' corners from those of the image searched.
    float record_scale = 1.0f;
    Vec record_offset{0.0f, 0.0f};
    // A symbol read into the records; false once one more than they hold
    // has been seen.
    const auto report = [&](const SymbolResult &r, const Quad &q, bool light) {
        quads[seen] = q;
        quads[seen].clean = qr_symbol_read_clean(r.corrected) ? 1 : 0;
        if (seen < out.capacity) {
            Quad in_frame = q;
            for (Vec &p : in_frame.p) {
                p = add(scale(p, record_scale), record_offset);
            }
            qr_symbol_t rec;
            fill_record(r, in_frame, light, rec);
            if (r.status == Status::BufferTooSmall) {
                res.flags |= QR_SCAN_BYTES_SHORT;
                rec.bytes_offset = static_cast<uint32_t>(bytes.used);
            }
            std::memcpy(&out.symbols[seen], &rec, sizeof rec);
            ++res.count;
        }
        ++seen;
        if (seen > out.capacity) {
            res.flags |= QR_SCAN_MORE_SYMBOLS;
            return false;
        }
        return true;
    };
    // The frame as it is; where that read nothing and long dark runs call
    // for it, at a quarter of the scale (quarter.h), in the part of the
    // buffer that the scaled frame's work area leaves: quads hold the
    // scaled frame's corners during that search, the records the frame's.
    search_image(image, rect, flags, work, s, quads, seen, fits, out, bytes, report);
    const int32_t sw = rect.w / robust::kQuarterScale;
    const int32_t sh = rect.h / robust::kQuarterScale;
    const uint32_t scaled_work = static_cast<uint32_t>(align_up(window_work_bytes(sw, sh)));
    qr_image_t scaled{};
    if (seen == 0 && sw >= kMinFrameSide && sh >= kMinFrameSide &&
        scaled_work + static_cast<uint32_t>(sw * sh) <= window_work_bytes(rect.w, rect.h) &&
        qr_quarter_wanted(image, rect) && qr_quarter_image(image, rect, work + scaled_work, scaled)) {
        // What the frame as it is saw stands unless the scaled one reads.
        const qr_scan_result_t as_is = res;
        s->finders.count = 0;
        s->finders.dropped = 0;
        record_scale = static_cast<float>(robust::kQuarterScale);
        record_offset = Vec{static_cast<float>(rect.x0) + kQuarterCentre, static_cast<float>(rect.y0) + kQuarterCentre};
        search_image(scaled, Rect{0, 0, sw, sh}, flags, work, s, quads, seen, fits, out, bytes, report);
        if (seen == 0) {
            const uint32_t windows = res.windows;
            res = as_is;
            res.windows = windows;
        }
    }
    res.seen = seen;
    res.bytes_used = static_cast<uint32_t>(bytes.used);
}

namespace {

template <class Report>
void search_image(const qr_image_t &image, const Rect &rect, uint32_t flags, uint8_t *work, ScanState *s,
                  const Quad *quads, const uint32_t &seen, int32_t &fits, ScanOutput &out, ByteBuffer &bytes,
                  Report report) {
    qr_scan_result_t &res = out.result;
    WindowEvidence evidence;
    MapTriples map_triples;
    qr_look_frame(image, rect, (flags & IVS_QR_SCAN_LIGHT_ON_DARK) != 0, work, evidence);
    // The fallback levels only where the others led to no symbol: over the
    // whole frame when they read none, else only near the finders no symbol
    // took; the last levels only near finders in any case.  Each round fits
    // only the triples with a finder it found (level_round).
    for (int32_t round = 0; round < kLevelRounds && (res.flags & (QR_SCAN_BUDGET_SPENT | QR_SCAN_MORE_SYMBOLS)) == 0;
         ++round) {
        const int32_t known = s->finders.count;
        if (round >= 2 && seen > 0 && !mark_taken(s->finders, quads, seen)) {
            break;  // every finder taken by a symbol read
        }
        for (const SearchLevel &level : kLevels) {
            if (level_round(level) != round) {
                continue;
            }
            const bool near = round >= 2 && seen > 0;
            const ReadSymbols read{quads, seen};
            qr_locate_finders(image, rect, level, work, false, near, read, evidence, s->finders);
            if ((flags & IVS_QR_SCAN_LIGHT_ON_DARK) != 0) {
                qr_locate_finders(image, rect, level, work, true, near, read, evidence, s->finders);
            }
        }
        res.finders = static_cast<uint32_t>(s->finders.count);
        res.windows = static_cast<uint32_t>(s->finders.windows);
        if (s->finders.dropped > 0) {
            res.flags |= QR_SCAN_FINDERS_DROPPED;
        }
        form_triples(s->finders, *s);

        for (int32_t k = 0; k < s->candidate_count; ++k) {
            const Candidate &c = s->candidates[k];
            FrameFinder *f = s->finders.at;
            if (f[c.tl].used != 0 || f[c.tr].used != 0 || f[c.bl].used != 0 ||
                (c.tl < known && c.tr < known && c.bl < known)) {
                continue;
            }
            if (masked_triple(s->finders, c, quads, seen)) {
                continue;
            }
            if (fits >= kMaxFits) {
                res.flags |= QR_SCAN_BUDGET_SPENT;
                break;
            }
            ++fits;
            const bool light = f[c.tl].light != 0;
            const GreyWindow grey{image.data, image.stride, static_cast<int32_t>(image.width),
                                  static_cast<int32_t>(image.height), light ? 255 : 0};
            // Bytes go to the caller's buffer only for a record it has room for.
            ByteBuffer none{nullptr, 0, 0};
            ByteBuffer &into = seen < out.capacity ? bytes : none;
            const TripleRead got = read_triple(grey, s->finders, c, *s, into);
            if (!got.read) {
                map_triples.note(c, got.saw);
                s->candidates[k].saw = static_cast<uint16_t>(got.saw >> kSawShift);
                if (got.saw != 0) {
                    f[c.tl].in_grid = f[c.tr].in_grid = f[c.bl].in_grid = 1;
                }
                continue;
            }
            f[c.tl].used = f[c.tr].used = f[c.bl].used = 1;
            if (!report(got.r, quad_of(got.grid, got.grid.size, got.r.mirrored != 0), light)) {
                break;
            }
        }
        // What a round saw stands; the rounds after it, near the same
        // finders with other thresholds, add nothing to it.
        if ((res.flags & kSawFlags) == 0) {
            merge_saw(s->finders, *s, quads, seen, res.flags);
        }
    }
    // Then the triples whose format read and whose data did not, on the
    // binary map; then the finders no QR symbol took, each tried as a
    // Micro QR finder.
    if ((res.flags & QR_SCAN_MORE_SYMBOLS) == 0) {
        read_on_maps(image, rect, map_triples, work, *s, quads, seen, out.capacity, bytes, report);
    }
    int32_t micro_tries = 0;
    for (int32_t k = 0; k < s->finders.count && seen <= out.capacity; ++k) {
        FrameFinder &f = s->finders.at[k];
        bool masked = f.used != 0;
        for (uint32_t q = 0; q < seen && !masked; ++q) {
            masked = inside(quads[q], f.centre);
        }
        if (masked) {
            continue;
        }
        if (micro_tries >= kMaxMicroFinders) {
            break;  // (QR_SCAN_BUDGET_SPENT speaks of the triples only)
        }
        ++micro_tries;
        const bool light = f.light != 0;
        const GreyWindow grey{image.data, image.stride, static_cast<int32_t>(image.width),
                              static_cast<int32_t>(image.height), light ? 255 : 0};
        ByteBuffer none{nullptr, 0, 0};
        ByteBuffer &into = seen < out.capacity ? bytes : none;
        const MicroRead got = qr_read_micro(grey, f, s->sample, s->matrix, s->decode, into);
        if (!got.read) {
            res.flags |= got.timing && f.in_grid == 0 ? QR_SCAN_SAW_MICRO : 0u;
            continue;
        }
        f.used = 1;
        if (!report(got.r, quad_of(got.map, got.size, got.r.mirrored != 0), light)) {
            break;
        }
    }
}

}  // namespace

}  // namespace ivsqr::multi
