"""Reads QR symbols in pictures through the ivs_qr library.

    import ivs_qr
    for r in ivs_qr.read("photo.jpg"):
        print(r.text, r.version, r.ec_level, r.corners)

``read(image, ...)`` takes a 2-D uint8 numpy array (luma, any strides), a
height x width x 3 uint8 array (RGB, or BGR with ``bgr=True``; a fourth
channel is alpha, composed over white), a PIL image or a file path (opened
by PIL).  Colour becomes luma by the ITU-R BT.601 weights in integers:
Y = (299 R + 587 G + 114 B + 500) // 1000, the weighted sum rounded half up
(the rule qrscan's picture loader applies); with alpha a, Y is then
composed over white as (Y a + 255 (255 - a) + 127) // 255.

Options (keywords):

mode
    ``"robust"`` (the default): ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST,
    the exact detection first, then bounded passes of its own.
    ``"scan"``: ivs_qr_scan, the multi-symbol reader: the
    array is handed as the frame (its rows in place, without a copy, when
    each row's pixels are contiguous; any row stride), the whole frame is
    searched and one call returns every symbol.  Pictures whose sides are
    outside 32..4096 are placed, scaled and tiled into frames as for the
    other modes.  Threads with readers of their own read in parallel (the
    call takes no process-wide lock).  It becomes the default once it reads
    every symbol the robust mode reads; today it reads fewer of the real
    photos the robust mode reads.
    ``"exact"``: ivs_qr_proc, the exact reader.  A library built without
    the robust mode has only ``"exact"`` (and it is the default there).
search
    Of the modes exact and robust (scan always searches the whole array):
    ``"picture"`` (default): every part of the picture is searched; it is
    placed in the middle of larger frames, scaled and tiled as qrscan
    places a picture, so one call may hand the library several frames.
    ``"frame"``: the array is a camera frame, handed as it is: the library
    searches only the central two thirds of its width, and refuses a frame
    whose sides are not even values in 128..1920 x 128..1080
    (:class:`Error` with its message).  Rows whose layout suits the library
    (16-byte aligned, a row stride that is a multiple of 16 and one byte per
    column, as a C-contiguous 1920 x 1080 array has) are handed in place,
    without a copy; other layouts are copied first.
rect
    ``(x, y, width, height)``: only that rectangle of the picture is read;
    corners stay in the whole picture's coordinates.  In scan mode it is
    handed to ivs_qr_scan as its qr_scan_rect_t (a rectangle under 32
    pixels a side is read as a cropped picture); the other modes read a
    view of the rectangle.
max_symbols
    At most this many symbols.  Scan mode: the records' capacity, 1..255
    (default 255); when more were seen the returned list's ``more_symbols``
    is True.  Other modes: default every symbol, up to 16 per frame handed;
    each symbol read is painted light and the frame handed again, so
    reading all costs one more library call per symbol.
light_on_dark
    Scan mode: also search light-on-dark symbols (IVS_QR_SCAN_LIGHT_ON_DARK:
    the finder search runs twice).  Default False.

The result is a :class:`Results` (a list) of :class:`Result`.  Fields the
records of the exact and robust modes do not give are ``None`` there.

Threads: a :class:`Reader` keeps its scratch memory (sized from
ivs_qr_scan_buf_size for the largest frame it has read, at most about
2 MB, and the byte buffer: 7089 bytes a record), its records and its frame
planes between calls, and releases the GIL while it works.  One reader
serves one call at a time (a second thread waits).  ``ivs_qr.read`` uses
one reader per thread, made on its first call and kept for the thread's
life.
"""
import os
import threading

from . import _ivs_qr

__all__ = ["read", "Reader", "Result", "Results", "Error", "to_luma", "MODES", "LIBRARY_VERSION"]

LIBRARY_VERSION = _ivs_qr.LIBRARY_VERSION
MODES = ("scan", "exact", "robust") if _ivs_qr.HAS_ROBUST else ("exact",)
DEFAULT_MODE = "robust" if _ivs_qr.HAS_ROBUST else "exact"
_FLAGS = {"exact": 0, "robust": _ivs_qr.FLAG_ROBUST}
SCAN_MAX_SYMBOLS = _ivs_qr.SCAN_MAX_RESULTS
_SEARCHES = ("picture", "frame")
# Format bits of the error-correction level.
_EC_LEVELS = {1: "L", 0: "M", 3: "Q", 2: "H"}
_DATA_TYPES = {1: "numeric", 2: "alphanumeric", 4: "byte", 7: "eci", 8: "kanji", 13: "hanzi"}
# ivs_qr_scan's records.
_SCAN_EC_LEVELS = ("L", "M", "Q", "H", None)  # 4: Micro QR M1, detection only
_KINDS = ("QR", "Micro QR")
_MODE_BITS = ((1, "numeric"), (2, "alphanumeric"), (3, "structured append"), (4, "byte"), (5, "fnc1 first"),
              (7, "eci"), (8, "kanji"), (9, "fnc1 second"), (13, "hanzi"))
_FNC1 = (None, "first", "second")


def to_luma(rgb, bgr=False):
    """BT.601 luma (uint8, height x width) of an RGB, BGR or RGBA uint8 array."""
    import numpy as np
    return _ivs_qr.to_luma(np.asarray(rgb), bool(bgr))


class Error(RuntimeError):
    """The library refused a frame or a call; ``code`` is its QR_ERR_* code."""

    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


class Results(list):
    """The symbols one read returned; ``more_symbols``: the scan mode saw more
    than max_symbols (always False in the other modes).  ``saw`` (scan mode,
    else None): what the scan saw of what it did not read, a dict of
    ``finders`` and ``windows`` (finder patterns measured, windows searched),
    ``grid`` (finder patterns with timing patterns, no format information
    read), ``format`` (format information read, the data not), ``model1``
    (a Model 1 symbol, which the reader does not read), ``micro`` (a Micro QR
    finder with its timing patterns, not read) and ``version`` (the version
    its version information named, 0 none); none of them set with finders:
    finder patterns only."""

    more_symbols = False
    saw = None


class Result:
    """One symbol read.

    text           the payload as text, by qrscan's rule (the character set
                   its last ECI names, else the rules for data without one:
                   see qrscan --help), in the same code (tools/text.cpp)
    charset        the character set the text was read in
    bytes          the payload bytes
    kind           "QR" or "Micro QR" (scan; None in the other modes)
    version        1..40 (exact and robust: 1..17)
    ec_level       "L", "M", "Q" or "H"
    mask           0..7
    data_type      highest data mode: "numeric", "alphanumeric", "byte",
                   "eci", "kanji" or "hanzi"
    eci            the last ECI designator, None without one
    corners        picture positions (x, y) of the symbol's corners:
                   top-left, top-right, bottom-right, bottom-left (scan:
                   floats to a fraction of a pixel, the outer edge of the
                   module grid, a mirrored symbol's in its own order; the
                   other modes: the grid's module (0,0), (n,0), (n,n),
                   (0,n), or None)
    mode           "scan", "exact" or "robust"

    Scan mode only (None in the other modes):
    mirrored       True when read transposed (a mirror image)
    light_on_dark  True for light modules on a dark ground
    modes          frozenset of the mode indicators met: "numeric",
                   "alphanumeric", "byte", "kanji", "hanzi", "eci",
                   "structured append", "fnc1 first", "fnc1 second"
    ecis           tuple of (designator, offset): each ECI met (the first 8)
                   and the first byte of ``bytes`` it applies to
    symbology_identifier
                   "]Q1".."]Q6"
    fnc1           None, "first" or "second"
    application_indicator
                   FNC1 second position's indicator, else None
    structured_append
                   (index, count, parity) of a structured-append header
                   (index 0-based), else None
    corrected      codewords corrected over all blocks
    bytes_missing  True when the byte buffer had no room for its bytes
                   (``bytes`` then empty); never with the reader's own
                   buffer, which holds every record's longest payload
    """

    __slots__ = ("text", "charset", "bytes", "kind", "version", "ec_level", "mask", "data_type", "eci", "corners",
                 "mode", "mirrored", "light_on_dark", "modes", "ecis", "symbology_identifier", "fnc1",
                 "application_indicator", "structured_append", "corrected", "bytes_missing")

    def __init__(self, raw, mode, dx=0, dy=0):
        self.text = raw["text"]
        self.charset = raw["charset"]
        self.bytes = raw["bytes"]
        self.version = raw["version"]
        self.mask = raw["mask"]
        self.data_type = _DATA_TYPES.get(raw["data_type"])
        self.eci = raw["eci"] or None
        c = raw["corners"]
        self.corners = None if c is None else tuple((x + dx, y + dy) for x, y in c)
        self.mode = mode
        if mode == "scan":
            self.kind = _KINDS[raw["kind"]] if raw["kind"] < len(_KINDS) else None
            self.ec_level = _SCAN_EC_LEVELS[raw["ecc_level"]] if raw["ecc_level"] < 5 else None
            self.mirrored = raw["mirrored"]
            self.light_on_dark = raw["light_on_dark"]
            self.modes = frozenset(name for bit, name in _MODE_BITS if raw["modes"] & (1 << bit))
            self.ecis = tuple(raw["ecis"])
            self.symbology_identifier = f"]Q{raw['symbology_modifier']}"
            self.fnc1 = _FNC1[raw["fnc1"]] if raw["fnc1"] < 3 else None
            ai = raw["application_indicator"]
            self.application_indicator = None if ai < 0 else ai
            self.structured_append = tuple(raw["sa"]) if raw["structured"] else None
            self.corrected = raw["corrected"]
            self.bytes_missing = raw["bytes_missing"]
        else:
            self.kind = None
            self.ec_level = _EC_LEVELS.get(raw["ecc_bits"])
            self.mirrored = self.light_on_dark = self.modes = self.ecis = None
            self.symbology_identifier = self.fnc1 = self.application_indicator = None
            self.structured_append = self.corrected = self.bytes_missing = None

    def __repr__(self):
        return (f"Result(text={self.text!r}, version={self.version}, ec_level={self.ec_level!r}, "
                f"mask={self.mask}, mode={self.mode!r})")


def _is_pil_image(obj):
    return type(obj).__module__.startswith("PIL.") and hasattr(obj, "mode") and hasattr(obj, "getbands")


def _pil_pixels(im, np):
    if im.mode == "L" or im.mode == "RGB":
        return np.asarray(im)
    if im.mode.startswith("I;16"):
        return (np.asarray(im).astype(np.uint16) >> 8).astype(np.uint8)
    if im.mode in ("1", "CMYK", "YCbCr", "LAB", "HSV") or (im.mode == "P" and "transparency" not in im.info):
        return np.asarray(im.convert("RGB"))
    return np.asarray(im.convert("RGBA"))


def _luma_of(image, bgr):
    """The picture as a 2-D uint8 array (a view of the caller's array when it is one)."""
    import numpy as np
    if isinstance(image, (str, bytes, os.PathLike)):
        from PIL import Image
        with Image.open(image) as im:
            im.load()
            a = _pil_pixels(im, np)
    elif _is_pil_image(image):
        a = _pil_pixels(image, np)
    else:
        a = np.asarray(image)
    if a.dtype != np.uint8:
        raise TypeError(f"expected uint8 pixels, got {a.dtype}")
    if a.ndim == 3 and a.shape[2] == 1:
        a = a[:, :, 0]
    if a.ndim == 3:
        return _ivs_qr.to_luma(a, bool(bgr))
    if a.ndim != 2:
        raise ValueError(f"expected a height x width (x 3) array, got shape {a.shape}")
    return a


def _native_property(name, doc=None):
    """A read-only property giving the native reader's attribute `name`."""
    return property(lambda self: getattr(self._native, name), doc=doc)


class Reader:
    """A reader that keeps its scratch memory between calls; close() (or a
    ``with`` block) frees it.  See the module's help for the options."""

    def __init__(self, mode=None, search="picture", max_symbols=None, light_on_dark=False):
        self._native = _ivs_qr.Reader()
        self._defaults = dict(mode=mode, search=search, max_symbols=max_symbols, light_on_dark=light_on_dark)
        _check(mode or DEFAULT_MODE, search, max_symbols)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._native.close()

    closed = _native_property("closed")
    frames_handed = _native_property("frames_handed", "Frames the last read handed to the library.")
    frames_copied = _native_property(
        "frames_copied",
        """Of those, frames handed in a copy of the caller's rows (placed in a
        larger frame, re-laid out for the library, or with symbols painted out).""")
    scratch_bytes = _native_property(
        "scratch_bytes",
        """Bytes of scratch memory the reader holds for the library (it grows
        only when a larger frame comes).""")
    library_seconds = _native_property("library_seconds",
                                       "Seconds the last read spent inside the library's entry points.")
    more_symbols = _native_property("more_symbols", "The last scan-mode read saw more symbols than max_symbols.")

    def read(self, image, *, mode=None, search=None, rect=None, max_symbols=None, bgr=False, light_on_dark=None):
        if self._native.closed:
            raise ValueError("read on a closed Reader")
        mode = mode or self._defaults["mode"] or DEFAULT_MODE
        search = search or self._defaults["search"]
        if max_symbols is None:
            max_symbols = self._defaults["max_symbols"]
        if light_on_dark is None:
            light_on_dark = self._defaults["light_on_dark"]
        _check(mode, search, max_symbols)
        luma = _luma_of(image, bgr)
        dx = dy = 0
        if mode == "scan":
            box = None
            if rect is not None:
                box = _rect_of(luma, rect)
                lo, hi = _ivs_qr.SCAN_MIN_SIDE, _ivs_qr.SCAN_MAX_SIDE
                H, W = luma.shape
                if not (lo <= W <= hi and lo <= H <= hi and box[2] >= lo and box[3] >= lo):
                    luma, dx, dy = _crop(luma, rect)
                    box = None
            cap = SCAN_MAX_SYMBOLS if max_symbols is None else max_symbols
            flags = _ivs_qr.SCAN_LIGHT_ON_DARK if light_on_dark else 0
            raw, refusal = self._native.scan(luma, box, flags, cap)
        else:
            if rect is not None:
                luma, dx, dy = _crop(luma, rect)
            most = max_symbols if max_symbols is not None else 1 << 30
            raw, refusal = self._native.read(luma, _FLAGS[mode], search == "picture", most)
        if refusal is not None:
            code, message = refusal
            raise Error(message, code)
        out = Results(Result(r, mode, dx, dy) for r in raw)
        out.more_symbols = mode == "scan" and self._native.more_symbols
        if mode == "scan":
            out.saw = self._native.scan_saw
        return out


def _check(mode, search, max_symbols):
    if mode not in MODES:
        raise ValueError(f"mode must be one of {', '.join(MODES)}, not {mode!r}")
    if search not in _SEARCHES:
        raise ValueError(f"search must be 'picture' or 'frame', not {search!r}")
    if max_symbols is not None and (not isinstance(max_symbols, int) or max_symbols < 1):
        raise ValueError(f"max_symbols must be a positive integer or None, not {max_symbols!r}")
    if mode == "scan" and max_symbols is not None and max_symbols > SCAN_MAX_SYMBOLS:
        raise ValueError(f"max_symbols of the scan mode is at most {SCAN_MAX_SYMBOLS}, not {max_symbols!r}")


def _rect_of(luma, rect):
    try:
        x, y, w, h = (int(v) for v in rect)
    except (TypeError, ValueError):
        raise ValueError(f"rect must be (x, y, width, height), not {rect!r}") from None
    H, W = luma.shape
    if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > W or y + h > H:
        raise ValueError(f"rect {(x, y, w, h)} is not inside the {W}x{H} picture")
    return x, y, w, h


def _crop(luma, rect):
    x, y, w, h = _rect_of(luma, rect)
    return luma[y:y + h, x:x + w], x, y


_local = threading.local()


def read(image, **options):
    """Reads the QR symbols of a picture; returns a list of Result.  Uses this
    thread's default reader (made on the first call, kept)."""
    r = getattr(_local, "reader", None)
    if r is None:
        r = _local.reader = Reader()
    return r.read(image, **options)
