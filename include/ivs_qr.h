/*
 * ivs_qr.h - QR-code reader for the luma plane of camera frames.
 *
 * Plain C interface, usable from C and C++.  The library never allocates:
 * the caller lends one scratch buffer (sized by ivs_qr_get_buf_size) in
 * which every table, the copy of the search window and the flood-fill
 * stacks live.  Every entry point returns 0 or one of the QR_ERR_* codes;
 * failures are also reported as one line on standard error.
 *
 * Calling order on a device:
 *   ivs_qr_init();
 *   ivs_qr_get_buf_size(max_w, max_h, &size);   allocate `size` bytes that
 *                                               have a physical and a
 *                                               process address
 *   for each frame: ivs_qr_proc(&frame, &buf, &info);
 *                   read info when info.status == 0 && info.payload_len > 0
 *   ivs_qr_deinit();
 */
#ifndef IVS_QR_H
#define IVS_QR_H

#include <stddef.h>
#include <stdint.h>

/* IVS_QR_VERSION_MAJOR, _MINOR, _PATCH and IVS_QR_VERSION_STRING, from the
 * header installed beside this one. */
#include "ivs_qr_version.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define IVS_QR_API __attribute__((visibility("default")))
#else
#define IVS_QR_API
#endif

/* ------------------------------------------------------------------------
 * Result codes.  0 is success; the codes have the top bit set, so they are
 * negative when read as int32_t.
 * ---------------------------------------------------------------------- */
#define QR_ERR_ILLEGAL_PARAM                                               \
    0xA03E8003u                      /* bad size, address, stride, format, \
                                        buffer too small, or the mapping   \
                                        of the luma plane failed */
#define QR_ERR_EXIST 0xA03E8004u     /* already initialised */
#define QR_ERR_NULL_PTR 0xA03E8006u  /* a required pointer is null */
#define QR_ERR_NOT_READY 0xA03E8010u /* not initialised */

/* Frame limits accepted by ivs_qr_proc (inclusive, even values only). */
#define IVS_QR_MIN_WIDTH 128u
#define IVS_QR_MAX_WIDTH 1920u
#define IVS_QR_MIN_HEIGHT 128u
#define IVS_QR_MAX_HEIGHT 1080u

/* The two semi-planar pixel formats accepted in enPixelFormat; only
 * plane 0 (luma) is read, plane 1 is validated only. */
#define IVS_QR_PIXEL_FORMAT_26 26
#define IVS_QR_PIXEL_FORMAT_29 29

/* Data-mode indicators reported in qr_info_t.data_type. */
#define QR_MODE_NUMERIC 1
#define QR_MODE_ALNUM 2
#define QR_MODE_BYTE 4
#define QR_MODE_ECI 7
#define QR_MODE_KANJI 8
#define QR_MODE_HANZI 13 /* GB 2312 Hanzi: reported by the robust mode only */

/* ------------------------------------------------------------------------
 * video_frame_t: the media platform's frame record.  The library reads
 * exactly the seven fields below at these byte offsets; the reserved bytes
 * stand for platform fields that it never looks at.
 * ---------------------------------------------------------------------- */
typedef struct video_frame {
    uint32_t u32Width;      /* 0: width in pixels, even, 128..1920 */
    uint32_t u32Height;     /* 4: height in rows, even, 128..1080 */
    uint32_t reserved0;     /* 8 */
    int32_t enPixelFormat;  /* 12: 26 or 29 */
    uint8_t reserved1[32];  /* 16..47 */
    uint32_t stride[2];     /* 48, 52: bytes per row of plane 0 and 1;
                               multiples of 16, at least the width
                               rounded up to 16 */
    uint8_t reserved2[64];  /* 56..119 */
    uint64_t u64PhyAddr[2]; /* 120, 128: physical plane addresses,
                               non-zero multiples of 16 */
    uint8_t reserved3[8];   /* 136..143 */
} video_frame_t;

/* qr_mem_buf_t: the scratch buffer lent by the caller. */
typedef struct qr_mem_buf {
    uint64_t phys_addr; /* physical address; must be non-zero, not used */
    uint64_t virt_addr; /* process address; used as the work area */
    uint32_t mem_size;  /* bytes; at least ivs_qr_detect_buf_size(w, h) */
} qr_mem_buf_t;

/* ------------------------------------------------------------------------
 * qr_info_t: the result record, 284 bytes.
 *
 * status  0  a decoding attempt ran and succeeded (a symbol was read when
 *            payload_len > 0)
 *         1  no finder pattern in the search window (payload_len -1)
 *         2  finder patterns found, no candidate gave a payload
 *         3  the last attempt stopped at a segment that did not fit in the
 *            255-byte payload
 * The other fields are meaningful only after a decoding attempt.
 * ---------------------------------------------------------------------- */
typedef struct qr_info {
    int32_t status;       /* 0: see above */
    int32_t version;      /* 4: 1..17 */
    int32_t ecc_level;    /* 8: format bits: 1 = L, 0 = M, 3 = Q, 2 = H */
    int32_t mask;         /* 12: mask pattern 0..7 */
    int32_t data_type;    /* 16: highest mode decoded (QR_MODE_*), 0 none */
    int32_t payload_len;  /* 20: bytes in payload, -1 when no attempt ran */
    int32_t eci;          /* 24: last ECI designator, 0 none */
    uint8_t payload[256]; /* 28: data bytes followed by a zero byte */
} qr_info_t;

/* qr_image_t: a view of one 8-bit luma plane. */
typedef struct qr_image {
    const uint8_t *data; /* first byte of row 0 */
    uint32_t stride;     /* bytes from one row to the next */
    uint32_t width;      /* pixels per row */
    uint32_t height;     /* rows */
} qr_image_t;

/* A point of the pixel map (search-window coordinates). */
typedef struct qr_point {
    int32_t x; /* column */
    int32_t y; /* row */
} qr_point;

/* The sampled symbol handed from the detector to the decoder. */
typedef struct qr_code {
    qr_point corners[4]; /* grid points (0,0), (size,0), (size,size), (0,size) */
    int32_t size;        /* modules per side, 17 + 4k, at most 85 */
    uint8_t cells[904];  /* module (x, y) is bit y*size+x, LSB first; 1 dark */
} qr_code;

/* ------------------------------------------------------------------------
 * The scratch buffer's layout (qr_work_area).  After ivs_qr_detect returns,
 * the tables describe what the detector found in that frame.  The buffer
 * may sit at any address; read it with memcpy when it is not 8-byte
 * aligned.
 *
 *   offset 0      region table, 128 x qr_region (ids 2..127 used)
 *   offset 2048   finder table, 16 x qr_finder
 *   offset 3968   the grid, qr_grid
 *   offset 4096   counters (roi_w .. roi_y1), then the two references
 *   offset 4136   pixel map: roi_h rows of roi_w bytes; 0 light, 1 dark,
 *                 2..127 the region id of a dark pixel
 *   4136 + w*h    fill stack of x coordinates, 90000 x int32
 *   +360000       fill stack of y coordinates, 90000 x int32
 * Total: width * height + 724136 bytes (frame width and height).
 * ---------------------------------------------------------------------- */
typedef struct qr_region {
    int32_t seed_x; /* pixel at which the region was created */
    int32_t seed_y;
    int32_t area;   /* pixels painted by the creating fill */
    int32_t finder; /* finder index using this region, -1 none */
} qr_region;

/* Projective map from module (u, v) to pixel (x, y):
 *   x = (c0 u + c1 v + c2) / (c6 u + c7 v + 1)
 *   y = (c3 u + c4 v + c5) / (c6 u + c7 v + 1) */
typedef struct perspective {
    double c[8];
} perspective;

typedef struct qr_finder {
    qr_point corners[4]; /* 0: ring corners, module (0,0),(7,0),(7,7),(0,7) */
    qr_point center;     /* 32: pixel of module (3.5, 3.5) */
    perspective persp;   /* 40: finder's 7 x 7 module square to pixels */
    int32_t ring_region; /* 104: region id of the dark outer ring */
    int32_t core_region; /* 108: region id of the dark centre square */
    int32_t grid_index;  /* 112: -1 */
    int32_t reserved;    /* 116: padding, zero */
} qr_finder;

typedef struct qr_grid {
    int32_t finder_index[3]; /* 0: bottom-left, top-left, top-right */
    int32_t align_region_id; /* 12: alignment centre region, -1 none */
    qr_point align_point;    /* 16: pixel of grid point (size-7, size-7) */
    qr_point timing_ref[3];  /* 24 */
    int32_t h_timing_count;  /* 48 */
    int32_t v_timing_count;  /* 52 */
    int32_t size;            /* 56: modules per side */
    int32_t reserved;        /* 60: padding, zero */
    perspective persp;       /* 64: grid module space to pixels */
} qr_grid;

#define QR_REGION_TABLE_SIZE 128
#define QR_FINDER_TABLE_SIZE 16
#define QR_FILL_STACK_SIZE 90000

typedef struct qr_work_area {
    qr_region regions[QR_REGION_TABLE_SIZE]; /* 0 */
    qr_finder finders[QR_FINDER_TABLE_SIZE]; /* 2048 */
    qr_grid grid;                            /* 3968 */
    int32_t roi_w;                           /* 4096: search-window width */
    int32_t roi_h;                           /* 4100: search-window rows */
    int32_t region_count;                    /* 4104: next free region id */
    int32_t finder_count;                    /* 4108: finders recorded */
    int32_t roi_x0;                          /* 4112: width / 6 */
    int32_t roi_x1;                          /* 4116: width - width/6 - 1 */
    int32_t roi_y0;                          /* 4120: 0 */
    int32_t roi_y1;                          /* 4124: height - 1 */
    uint32_t pixels;                         /* 4128: address of the pixel map on 32-bit
                                                targets, its offset (4136) on wider ones */
    uint32_t fill_stack;                     /* 4132: address (32-bit) or offset
                                                (4136 + w*h) of the first fill stack */
    /* 4136: pixel map, then the two fill stacks */
} qr_work_area;

/* ------------------------------------------------------------------------
 * Decoder tables (constant version data and the Galois-field tables, which
 * stay zero until the first decoding attempt builds them).
 * ---------------------------------------------------------------------- */
typedef struct qr_block_params {
    int32_t block_codewords; /* codewords per short block */
    int32_t data_codewords;  /* data codewords per short block */
    int32_t short_blocks;    /* number of short blocks */
} qr_block_params;

typedef struct qr_version_info {
    int32_t total_codewords; /* 0 */
    int32_t align_pos[7];    /* 4: alignment centres, then zeros */
    qr_block_params ecc[4];  /* 32: by format level bits 0=M 1=L 2=H 3=Q */
} qr_version_info;

IVS_QR_API extern const qr_version_info g_qr_version_db[18];
IVS_QR_API extern uint8_t g_gf_exp256[256];
IVS_QR_API extern uint8_t g_gf_log256[256];
IVS_QR_API extern uint8_t g_gf_exp16[16];
IVS_QR_API extern uint8_t g_gf_log16[16];

/* ------------------------------------------------------------------------
 * Entry points.
 * ---------------------------------------------------------------------- */
IVS_QR_API int32_t ivs_qr_init(void);
IVS_QR_API int32_t ivs_qr_deinit(void);
IVS_QR_API int32_t ivs_qr_get_buf_size(uint32_t max_img_width, uint32_t max_img_height, uint32_t *size);
IVS_QR_API int32_t ivs_qr_proc(const video_frame_t *src_frame, const qr_mem_buf_t *tmp_buf, qr_info_t *qr_info);

/* Flags of ivs_qr_proc_ex. */
#define IVS_QR_FLAG_ROBUST                                 \
    0x1u /* robust mode: when the detection of ivs_qr_proc \
            reads no symbol, further bounded passes try    \
            again (a threshold adapted to local light,     \
            finder tests suited to small modules) */

/* ivs_qr_proc with options.  flags 0 behaves exactly as ivs_qr_proc (same
 * checks, codes, log lines and results, and the same work-area contents).
 * IVS_QR_FLAG_ROBUST first runs that same detection, so a frame it reads
 * is read the same way; only when it reads nothing do the robust passes
 * run, each with a fixed bound on its work, and when they read nothing
 * either, qr_info is what the first detection left.  The data of a symbol
 * decoded by either is checked again for the full data modes: where it
 * holds FNC1 (GS1: GS 0x1D between element strings; in second position the
 * application indicator first), a structured-append header or GB 2312
 * Hanzi (data_type QR_MODE_HANZI), at which ivs_qr_proc ends the payload,
 * qr_info has the same version, level and mask and the full data.
 * Same buffer size and result record; the frame stays mapped until all
 * passes are done.  Any other flag bit fails with QR_ERR_ILLEGAL_PARAM
 * before anything is mapped.  A library built without the robust mode
 * (CMake option IVS_QR_ROBUST=OFF: the exact detection only) knows no flag
 * bit, so IVS_QR_FLAG_ROBUST fails that way too.
 * Bounds of the robust mode: it needs no memory beyond tmp_buf; on frames
 * the first detection reads it adds only the check for the full data
 * modes; elsewhere the passes run only on evidence of a finder pattern, and
 * their work on one frame is bounded whatever the frame holds.  All passes
 * and grid fits of a frame share one work allowance of 80 units per pixel
 * of the search window (a window of fewer than 2^20 pixels counts as
 * 2^20), a unit being about one instruction of this work: a pixel binarised
 * or scanned, a run judged, a pixel painted, an alignment probe, a grid
 * module decoded, a finder triple fitted, each charged its own weight.  The
 * passes after the first two binarise and scan only the parts of the window
 * within eight finder widths of the finders recorded so far, where there
 * are any, and are charged for those parts.  It
 * is checked before each pass binarises the window (the pass must fit
 * whole), at each finder candidate, before each finder triple, grid decode
 * and grey fit; the work under way when it runs out (the rest of a row
 * scan, one grid decode) finishes.  Beside it: at most eight passes over the
 * window, one more at a quarter of the scale, 2048 finder candidates, 2^19
 * pixels painted by their region checks, 2^17 pixels probed by alignment
 * searches (2^15 by any one), 24 finder triples and 32 decoded grids, at
 * most 8 of them refined.  The README's "Robust mode" gives the costs
 * measured. */
IVS_QR_API int32_t ivs_qr_proc_ex(const video_frame_t *src_frame, const qr_mem_buf_t *tmp_buf, qr_info_t *qr_info,
                                  uint32_t flags);

/* ------------------------------------------------------------------------
 * The multi-symbol reader: every QR symbol (versions 1..40) in a frame.
 *
 * ivs_qr_scan searches the whole frame (or the caller's rectangle) and
 * fills the caller's array of result records and byte buffer with every
 * symbol it reads.  It allocates nothing and writes nothing but the
 * scratch buffer, the records (at most `capacity`), the bytes (at most
 * `bytes_size`) and *result.  It reads no process-wide table that any call
 * writes and never waits for ivs_qr_proc's lock (it counts itself in and
 * out under a lock of its own), so callers with their own buffers and
 * records run side by side, and beside ivs_qr_proc; ivs_qr_deinit waits
 * until every call in flight has returned.
 *
 * The frame record is mapped as ivs_qr_proc maps it (plane 0, height x
 * stride[0] bytes) and checked:  enPixelFormat 26 or 29, width and height
 * IVS_QR_SCAN_MIN_SIDE..IVS_QR_SCAN_MAX_SIDE (any parity), stride[0] at
 * least the width (any value), u64PhyAddr[0] non-zero; plane 1 is not
 * looked at.  The scratch buffer (any address) holds at least
 * ivs_qr_scan_buf_size(width, height, capacity) bytes.
 *
 * Bounds on one frame's work: the frame (or rectangle) is searched in
 * windows at six levels: 512 x 512 pixels 384 apart with the exact
 * detection's one threshold per window, the same with the robust passes'
 * local means, then 1024 x 1024 pixels 768 apart with the exact detection's
 * threshold and finder scan (the symbols those read without a codeword
 * corrected seen light), and (when the levels before read no symbol;
 * else only the windows that hold a finder pattern no symbol took, or lie
 * within half their side of one) with the local means and that scan; then
 * (only those windows, in any case) 512 x 512 windows of faint print
 * (Otsu's classes less than six noise deviations apart) with wide local
 * means on the smoothed grey and 1024 x 1024 windows with wide local means
 * and the exact detection's scan (at most 438 windows at 4096 x 4096), each
 * with the exact detection's limits (16 finders) and one finder-scan
 * budget; with IVS_QR_SCAN_LIGHT_ON_DARK every window twice.  Before
 * them, one look over the frame (every fourth row against two block
 * thresholds from the local grey, the run test and crossing checks, at most
 * 8192 line checks, after which every window below is let through) marks
 * the windows that hold a finder-like pattern (the 1024-pixel windows only
 * for a pattern with a partner of its size at a symbol's span); a window
 * without a mark of its kind is not searched but at the last levels, and a
 * 1024-pixel window where it met two such patterns apart is searched
 * without a look of its own at the first 1024-pixel level.  A window whose grey shows no two levels (Otsu's classes less than 8 grey levels or
 * twice the noise deviation apart) is not searched, nor one where a look
 * for finder patterns (the robust passes' run test and crossing checks over
 * every fourth row, against the threshold the window is binarised with or
 * Otsu's, at most 512 line checks) meets none; a 1024-pixel window is
 * searched without that look where a 512-pixel window it overlaps passed
 * it, and the fallback levels only there; a 512-pixel window with the
 * local means, where the same window passed it with the one threshold;
 * the last levels search the windows near a finder without a look.  The
 * gate is made once a window position.  The frame keeps at most 128
 * finder patterns and 1024 finder triples, and fits and samples at most 256 triples, each at most four
 * sizes, each size from three starting maps (through the finders' inner
 * edges, their centres, their ring corners) with two thresholds (and, where
 * no grid of the triple showed timing patterns against the finders'
 * thresholds, every size and map once more with each timing module taken
 * against its two neighbours); once a triple, the first grid whose format
 * information reads and whose data does not correct is read again: up to version 6 with its fourth point
 * climbed anew (at most 48 trial maps) and three thresholds, else (or when
 * the point stays put) with a third threshold, then (up to version 6) with
 * the fourth point where the finder centres alone put it and three
 * thresholds.  Then the first two triples whose format information read
 * and whose data did not, where no symbol read took them, are each read
 * again in a window around them (512 to 1024 pixels a side) binarised six
 * ways in turn (Otsu's threshold, five local means), with the robust
 * passes' finder scan and grid assembly: at most 48 grids (versions 1 to
 * 17), each decoded as fitted and after each of three refinement passes of
 * its perspective.  Then the first 32 finder patterns that no QR symbol took
 * (no flag says when more were left) are tried as Micro QR finders, each at
 * its four corners and at the sides (11..17) its timing patterns allow, two
 * thresholds each.  Finder patterns over 256 pixels (36 pixels a module)
 * are not found.  Where all that read no symbol and at least 32 dark runs
 * of 24 to 256 pixels (dark below Otsu's threshold) lie on every eighth
 * row, the frame (or rectangle) is searched once more the same way at a
 * quarter of the scale (each pixel the mean of a 4 x 4 block; symbols of
 * large modules whose light parts carry fine texture), when twice the
 * scaled frame fits in the largest window, (w / 4) (h / 4) at most half of
 * min(w, 1024) min(h, 1024) (any frame up to 3840 x 2160), within the same
 * 256 fitted triples (its windows are counted in the result, its finder
 * patterns and what it saw only when it reads a symbol).
 *
 * Symbols are read best-formed triple first; a symbol read keeps its three
 * finders and its area out of the triples after it, so two symbols never
 * share a finder pattern.  Once `capacity` records are filled the search
 * goes on to one symbol more, to say so (QR_SCAN_MORE_SYMBOLS), then ends.
 * A symbol read whose bytes do not fit in what is left of the byte buffer
 * is reported with QR_SYMBOL_BYTES_MISSING, bytes_length the bytes it
 * needs, nothing written at bytes_offset (QR_SCAN_BYTES_SHORT in the
 * result).  Micro QR symbols (kind 1, version the M-number) are read
 * from the finder patterns left over by the QR symbols read, after them.
 * ---------------------------------------------------------------------- */
#define IVS_QR_SCAN_MIN_SIDE 32u
#define IVS_QR_SCAN_MAX_SIDE 4096u
#define IVS_QR_SCAN_MAX_RESULTS 255u /* largest capacity */

/* Flags of ivs_qr_scan. */
#define IVS_QR_SCAN_LIGHT_ON_DARK             \
    0x1u /* also search light-on-dark symbols \
            (the frame's finder search twice) */

/* The rectangle searched: pixels x..x+width-1 of rows y..y+height-1, inside
 * the frame, width and height at least IVS_QR_SCAN_MIN_SIDE. */
typedef struct qr_scan_rect {
    uint32_t x;      /* 0 */
    uint32_t y;      /* 4 */
    uint32_t width;  /* 8 */
    uint32_t height; /* 12 */
} qr_scan_rect_t;

/* An ECI designator and the first byte (of the symbol's bytes) it applies
 * to; the bytes before it are in the interpretation before it. */
typedef struct qr_scan_eci {
    uint32_t designator; /* 0: 0..999999 */
    uint32_t offset;     /* 4 */
} qr_scan_eci_t;

/* qr_symbol_t.flags */
#define QR_SYMBOL_MIRRORED 0x1u      /* read transposed (a mirror image) */
#define QR_SYMBOL_LIGHT_ON_DARK 0x2u /* light modules on a dark ground */
#define QR_SYMBOL_BYTES_MISSING 0x4u /* read, its bytes did not fit */

/* One symbol read, 128 bytes.  Corners in frame pixels (pixel (x, y)
 * covers [x, x+1) x [y, y+1), floats to a fraction of a pixel): the
 * symbol's own top-left, top-right, bottom-right and bottom-left corners
 * (the outer edge of its finder patterns and of the module grid, quiet
 * zone not included), as the symbol is read (a mirrored one's corners in
 * its own order). */
typedef struct qr_symbol {
    float corners[8];              /* 0: x0 y0 x1 y1 x2 y2 x3 y3 */
    uint32_t bytes_offset;         /* 32: first byte in the caller's byte buffer */
    uint32_t bytes_length;         /* 36: its bytes (needed, with BYTES_MISSING) */
    uint8_t kind;                  /* 40: 0 QR, 1 Micro QR */
    uint8_t version;               /* 41: 1..40 (Micro QR: M-number 1..4) */
    uint8_t ecc_level;             /* 42: 0 L, 1 M, 2 Q, 3 H, 4 detection only (M1) */
    uint8_t mask;                  /* 43: 0..7 (Micro QR 0..3) */
    uint8_t flags;                 /* 44: QR_SYMBOL_* */
    uint8_t symbology_modifier;    /* 45: n of the symbology identifier ]Qn, 1..6 */
    uint8_t fnc1;                  /* 46: 0 none, 1 FNC1 first, 2 FNC1 second position */
    uint8_t structured;            /* 47: 1 when a structured-append header was read */
    uint8_t sa_index;              /* 48: position in the series, 0..15 */
    uint8_t sa_count;              /* 49: symbols in the series, 1..16 */
    uint8_t sa_parity;             /* 50: the series' parity byte */
    uint8_t eci_count;             /* 51: entries of eci used (the first 8 met) */
    uint16_t modes;                /* 52: bit i set for every mode indicator i met
                                      (QR_MODE_*; 3 structured append, 5 and 9 FNC1) */
    int16_t application_indicator; /* 54: FNC1 second position's, -1 none */
    int32_t corrected;             /* 56: codewords corrected over all blocks */
    qr_scan_eci_t eci[8];          /* 60 */
    uint32_t reserved;             /* 124: zero */
} qr_symbol_t;

/* qr_scan_result_t.flags */
#define QR_SCAN_MORE_SYMBOLS 0x1u    /* more symbols were read than capacity */
#define QR_SCAN_BYTES_SHORT 0x2u     /* some symbol's bytes did not fit */
#define QR_SCAN_FINDERS_DROPPED 0x4u /* finder patterns past the frame's 128 */
#define QR_SCAN_BUDGET_SPENT 0x8u    /* triples left when 256 had been fitted */
/* What the scan saw where it read nothing: of the finder triples (and lone
 * finders) no symbol read took, whose decode failed, the furthest each got.
 * None of them (finders > 0): finder patterns only. */
#define QR_SCAN_SAW_GRID                             \
    0x10u /* a triple's grid showed timing patterns, \
             its format information did not read */
#define QR_SCAN_SAW_FORMAT                           \
    0x20u /* a triple's format information read, its \
             data not (beyond correction, or another \
             size than its version information's) */
#define QR_SCAN_SAW_MODEL1                            \
    0x40u /* a triple's format information read, its  \
             data not, and no alignment pattern where \
             a Model 2 symbol of its size (25 to 73   \
             modules) has one: a Model 1 symbol,      \
             which the scan does not read */
#define QR_SCAN_SAW_MICRO                       \
    0x80u /* a lone finder with Micro QR timing \
             patterns along two sides, not read */
/* Bits 8..13: the version (7..40) a triple's version information named
 * when its data did not read (the best-formed such triple's), 0 none. */
#define QR_SCAN_SAW_VERSION_SHIFT 8u
#define QR_SCAN_SAW_VERSION(flags) (((flags) >> QR_SCAN_SAW_VERSION_SHIFT) & 0x3fu)

typedef struct qr_scan_result {
    uint32_t count;      /* 0: records written */
    uint32_t seen;       /* 4: symbols read: count, or count + 1 with MORE_SYMBOLS */
    uint32_t bytes_used; /* 8: bytes written to the byte buffer */
    uint32_t flags;      /* 12: QR_SCAN_* */
    uint32_t finders;    /* 16: finder patterns measured */
    uint32_t windows;    /* 20: windows searched */
} qr_scan_result_t;

/* Scratch bytes for frames up to width x height with room for `capacity`
 * records (1..IVS_QR_SCAN_MAX_RESULTS):
 *   min(width, 1024) * min(height, 1024) + 911768
 *     + (36 * (capacity + 1) rounded up to a multiple of 16)
 * (at most 1,969,560 bytes): one window's work area as ivs_qr_detect lays
 * it out (the window's pixels + 724136), the frame's finder and triple
 * tables and the decoder's scratch (187616), a table of the symbols read
 * (36 bytes each, capacity + 1) and 16 bytes to align the buffer.  Needs
 * ivs_qr_init; fails with QR_ERR_ILLEGAL_PARAM for arguments out of range. */
IVS_QR_API int32_t ivs_qr_scan_buf_size(uint32_t width, uint32_t height, uint32_t capacity, uint32_t *size);

/* rect: NULL for the whole frame.  symbols: room for `capacity` records
 * (1..IVS_QR_SCAN_MAX_RESULTS); bytes: `bytes_size` bytes (may be 0 with
 * bytes NULL).  Returns 0 (result filled, count 0 when nothing was read)
 * or QR_ERR_NOT_READY, QR_ERR_NULL_PTR, QR_ERR_ILLEGAL_PARAM (a check
 * above, unknown flag bits, a rectangle outside the frame, a buffer too
 * small, the mapping failed; nothing written).  A library built without the
 * robust mode (IVS_QR_ROBUST=OFF), whose passes this reader is made of,
 * exports both names and fails every call with QR_ERR_ILLEGAL_PARAM. */
IVS_QR_API int32_t ivs_qr_scan(const video_frame_t *frame, const qr_mem_buf_t *tmp_buf, const qr_scan_rect_t *rect,
                               uint32_t flags, qr_symbol_t *symbols, uint32_t capacity, uint8_t *bytes,
                               uint32_t bytes_size, qr_scan_result_t *result);

IVS_QR_API int32_t korvel_ivs_qr_init(void);
IVS_QR_API int32_t korvel_ivs_qr_deinit(void);
IVS_QR_API int32_t korvel_ivs_qr_get_buf_size(uint32_t max_img_width, uint32_t max_img_height, uint32_t *size);
IVS_QR_API int32_t korvel_ivs_qr_proc(const video_frame_t *src_frame, const qr_mem_buf_t *tmp_buf, qr_info_t *qr_info);

/* Lower-level exports: no lock, no checks.  The caller guarantees a valid
 * view (even width 128..1920, even height 128..1080) and a buffer of
 * ivs_qr_detect_buf_size(width, height) bytes, and never runs two
 * detections at once. */
IVS_QR_API uint32_t ivs_qr_detect_buf_size(uint32_t width, uint32_t height);
IVS_QR_API int32_t ivs_qr_detect(const qr_image_t *image, qr_work_area *work, qr_info_t *info);
IVS_QR_API int32_t detect_proc(qr_work_area *work, const qr_image_t *image, qr_code *code, qr_info_t *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout locks: these records cross the boundary or live in the buffer. */
#ifdef __cplusplus
#define IVS_QR_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define IVS_QR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
IVS_QR_STATIC_ASSERT(sizeof(video_frame_t) == 144, "video_frame_t size");
IVS_QR_STATIC_ASSERT(offsetof(video_frame_t, u32Height) == 4, "u32Height offset");
IVS_QR_STATIC_ASSERT(offsetof(video_frame_t, enPixelFormat) == 12, "enPixelFormat offset");
IVS_QR_STATIC_ASSERT(offsetof(video_frame_t, stride) == 48, "stride offset");
IVS_QR_STATIC_ASSERT(offsetof(video_frame_t, u64PhyAddr) == 120, "u64PhyAddr offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_mem_buf_t, virt_addr) == 8, "virt_addr offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_mem_buf_t, mem_size) == 16, "mem_size offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_info_t) == 284, "qr_info_t size");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, version) == 4, "version offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, ecc_level) == 8, "ecc_level offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, mask) == 12, "mask offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, data_type) == 16, "data_type offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, payload_len) == 20, "payload_len offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, eci) == 24, "eci offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_info_t, payload) == 28, "payload offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_image_t, stride) == sizeof(void *), "image stride offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_image_t, height) == sizeof(void *) + 8, "image height offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_point) == 8, "qr_point size");
IVS_QR_STATIC_ASSERT(sizeof(qr_code) == 940, "qr_code size");
IVS_QR_STATIC_ASSERT(offsetof(qr_code, cells) == 36, "cells offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_region) == 16, "qr_region size");
IVS_QR_STATIC_ASSERT(sizeof(perspective) == 64, "perspective size");
IVS_QR_STATIC_ASSERT(sizeof(qr_finder) == 120, "qr_finder size");
IVS_QR_STATIC_ASSERT(offsetof(qr_finder, center) == 32, "center offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_finder, persp) == 40, "finder persp offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_finder, ring_region) == 104, "ring_region offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_finder, grid_index) == 112, "grid_index offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_grid) == 128, "qr_grid size");
IVS_QR_STATIC_ASSERT(offsetof(qr_grid, align_point) == 16, "align_point offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_grid, timing_ref) == 24, "timing_ref offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_grid, size) == 56, "grid size offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_grid, persp) == 64, "grid persp offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, finders) == 2048, "finder table offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, grid) == 3968, "grid offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, roi_w) == 4096, "roi_w offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, region_count) == 4104, "region_count offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, roi_x0) == 4112, "roi_x0 offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, roi_y1) == 4124, "roi_y1 offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, pixels) == 4128, "pixels offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_work_area, fill_stack) == 4132, "fill_stack offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_work_area) == 4136, "fixed zones size");
IVS_QR_STATIC_ASSERT(sizeof(qr_block_params) == 12, "qr_block_params size");
IVS_QR_STATIC_ASSERT(sizeof(qr_version_info) == 80, "qr_version_info size");
IVS_QR_STATIC_ASSERT(offsetof(qr_version_info, ecc) == 32, "ecc offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_scan_rect_t) == 16, "qr_scan_rect_t size");
IVS_QR_STATIC_ASSERT(sizeof(qr_scan_eci_t) == 8, "qr_scan_eci_t size");
IVS_QR_STATIC_ASSERT(sizeof(qr_symbol_t) == 128, "qr_symbol_t size");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, bytes_offset) == 32, "bytes_offset offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, kind) == 40, "kind offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, flags) == 44, "symbol flags offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, sa_index) == 48, "sa_index offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, modes) == 52, "modes offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, corrected) == 56, "corrected offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, eci) == 60, "symbol eci offset");
IVS_QR_STATIC_ASSERT(offsetof(qr_symbol_t, reserved) == 124, "symbol reserved offset");
IVS_QR_STATIC_ASSERT(sizeof(qr_scan_result_t) == 24, "qr_scan_result_t size");
IVS_QR_STATIC_ASSERT(offsetof(qr_scan_result_t, flags) == 12, "result flags offset");
#undef IVS_QR_STATIC_ASSERT

#endif /* IVS_QR_H */
