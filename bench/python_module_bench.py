#!/usr/bin/python3
"""Benchmarks of the Python module ivs_qr, side by side in one run (wall-clock
ratios; the machine is shared, so only ratios measured together mean much).

  PYTHONPATH=build/python /usr/bin/python3 bench/python_module_bench.py [--lib build/libivs_qr.so]
      [--realqr ../shared/realqr-dev] [--reps N]

1. overhead: ivs_qr.Reader.read on a 1920 x 1080 frame without a symbol
   (scan mode: the array handed in place; exact and robust: search="frame"),
   against the time inside the entry point (Reader.library_seconds) and
   against the entry point driven directly through ctypes;
2. beside zxingcpp (Debian's python3-zxing-cpp, QR only, its default and its
   fast setting: no rotations, no downscaling) on the same arrays: 1080p
   with and without a symbol, and a few small photos of realqr-dev;
3. threads: reads per second by 1, 2 and 4 threads, each with its own
   reader (scan mode: no process-wide lock; robust: the entry point's lock);
4. parity: on every frame of realqr-dev, the scan mode against ivs_qr_scan
   through ctypes (the same symbols, bytes and corners), and the exact and
   robust modes (search="frame", max_symbols=1) against the C entry points
   as score.py drives them.
"""
import argparse
import ctypes
import json
import os
import statistics
import sys
import threading
import time

import numpy as np
from PIL import Image

import ivs_qr

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class Frame(ctypes.Structure):  # video_frame_t
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("r0", ctypes.c_uint32),
                ("format", ctypes.c_int32), ("r1", ctypes.c_uint8 * 32), ("stride", ctypes.c_uint32 * 2),
                ("r2", ctypes.c_uint8 * 64), ("phys", ctypes.c_uint64 * 2), ("r3", ctypes.c_uint8 * 8)]


class Buf(ctypes.Structure):  # qr_mem_buf_t
    _fields_ = [("phys", ctypes.c_uint64), ("virt", ctypes.c_uint64), ("size", ctypes.c_uint32)]


class Info(ctypes.Structure):  # qr_info_t
    _fields_ = [("status", ctypes.c_int32), ("version", ctypes.c_int32), ("ecc", ctypes.c_int32),
                ("mask", ctypes.c_int32), ("data_type", ctypes.c_int32), ("payload_len", ctypes.c_int32),
                ("eci", ctypes.c_int32), ("payload", ctypes.c_uint8 * 256)]


class ScanRect(ctypes.Structure):  # qr_scan_rect_t
    _fields_ = [("x", ctypes.c_uint32), ("y", ctypes.c_uint32), ("w", ctypes.c_uint32), ("h", ctypes.c_uint32)]


class Symbol(ctypes.Structure):  # qr_symbol_t, 128 bytes
    _fields_ = [("corners", ctypes.c_float * 8), ("bytes_offset", ctypes.c_uint32), ("bytes_length", ctypes.c_uint32),
                ("kind", ctypes.c_uint8), ("version", ctypes.c_uint8), ("ecc_level", ctypes.c_uint8),
                ("mask", ctypes.c_uint8), ("flags", ctypes.c_uint8), ("rest", ctypes.c_uint8 * 83)]


assert ctypes.sizeof(Symbol) == 128


class ScanResult(ctypes.Structure):  # qr_scan_result_t
    _fields_ = [("count", ctypes.c_uint32), ("seen", ctypes.c_uint32), ("bytes_used", ctypes.c_uint32),
                ("flags", ctypes.c_uint32), ("finders", ctypes.c_uint32), ("windows", ctypes.c_uint32)]


def aligned(nbytes):
    raw = np.zeros(nbytes + 64, dtype=np.uint8)
    off = (-raw.ctypes.data) % 64
    return raw[off:off + nbytes]


class CReader:
    """The entry points through ctypes, as realqr-dev/score.py drives them."""

    def __init__(self, lib_path):
        host = os.path.join(os.path.dirname(os.path.abspath(lib_path)), "libivs_qr_host.so")
        ctypes.CDLL(host, mode=ctypes.RTLD_GLOBAL)
        self.lib = ctypes.CDLL(os.path.abspath(lib_path))
        self.lib.ivs_qr_proc_ex.argtypes = [ctypes.POINTER(Frame), ctypes.POINTER(Buf), ctypes.POINTER(Info),
                                            ctypes.c_uint32]
        self.lib.ivs_qr_init()  # QR_ERR_EXIST when the module's library is this one
        size = ctypes.c_uint32()
        self.lib.ivs_qr_get_buf_size(1920, 1080, ctypes.byref(size))
        self.work = aligned(size.value)
        self.buf = Buf(phys=self.work.ctypes.data, virt=self.work.ctypes.data, size=size.value)
        self.info = Info()

        self.lib.ivs_qr_scan.argtypes = [ctypes.POINTER(Frame), ctypes.POINTER(Buf), ctypes.c_void_p, ctypes.c_uint32,
                                         ctypes.POINTER(Symbol), ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32,
                                         ctypes.POINTER(ScanResult)]
        size = ctypes.c_uint32()
        self.lib.ivs_qr_scan_buf_size(4096, 4096, 255, ctypes.byref(size))
        self.scan_work = aligned(size.value)
        self.scan_buf = Buf(phys=self.scan_work.ctypes.data, virt=self.scan_work.ctypes.data, size=size.value)
        self.symbols = (Symbol * 255)()
        self.bytes = aligned(255 * 7089)
        self.result = ScanResult()

    def scan_frame(self, img):
        """The array as ivs_qr_scan's frame (C-contiguous rows, in place)."""
        h, w = img.shape
        fr = Frame(width=w, height=h, format=26)
        fr.stride[0] = fr.stride[1] = img.strides[0]
        fr.phys[0] = img.ctypes.data
        return fr, img

    def scan(self, prepared):
        """[(bytes, corners)] of every symbol ivs_qr_scan reads, or None when it refuses."""
        fr, _ = prepared
        rc = self.lib.ivs_qr_scan(ctypes.byref(fr), ctypes.byref(self.scan_buf), None, 0, self.symbols, 255,
                                  self.bytes.ctypes.data, self.bytes.size, ctypes.byref(self.result))
        if rc != 0:
            return None
        out = []
        for k in range(self.result.count):
            s = self.symbols[k]
            out.append((self.bytes[s.bytes_offset:s.bytes_offset + s.bytes_length].tobytes(), tuple(s.corners)))
        return out

    def prepare(self, img):
        h, w = img.shape
        stride = (w + 15) & ~15
        plane = aligned(stride * h * 2)
        plane[:stride * h].reshape(h, stride)[:, :w] = img
        fr = Frame(width=w, height=h, format=26)
        fr.stride[0] = fr.stride[1] = stride
        fr.phys[0] = plane.ctypes.data
        fr.phys[1] = plane.ctypes.data + stride * h
        return fr, plane

    def read(self, prepared, flags):
        fr, _ = prepared
        rc = self.lib.ivs_qr_proc_ex(ctypes.byref(fr), ctypes.byref(self.buf), ctypes.byref(self.info), flags)
        i = self.info
        return bytes(i.payload[:i.payload_len]) if rc == 0 and i.status == 0 and i.payload_len > 0 else None


def timed(fn, reps):
    fn()
    ts = []
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        ts.append(time.perf_counter() - t)
    return statistics.median(ts)


def scene_1080p(seed=1):
    """A 1920 x 1080 scene without a symbol: smooth shading, blobs and sensor noise."""
    rng = np.random.default_rng(seed)
    coarse = rng.integers(40, 220, (18, 32)).astype(np.float64)
    img = np.kron(coarse, np.ones((60, 60)))
    k = np.ones(61) / 61
    img = np.apply_along_axis(lambda r: np.convolve(r, k, mode="same"), 1, img)
    img = np.apply_along_axis(lambda c: np.convolve(c, k, mode="same"), 0, img)
    img += rng.normal(0, 4, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def with_symbol(scene, text, module=6):
    sys.path.insert(0, os.path.join(ROOT, "python", "tests"))
    from conftest import draw, modules
    m, _ = modules([("byte", text.encode())], level="M")
    pic = draw(m, module, 4)
    out = scene.copy()
    y, x = (out.shape[0] - pic.shape[0]) // 2, (out.shape[1] - pic.shape[1]) // 2
    out[y:y + pic.shape[0], x:x + pic.shape[1]] = pic
    return out


def overhead(c, reps):
    print("## Overhead on a 1920 x 1080 frame without a symbol (handed in place; exact and robust: search='frame')\n")
    print("| frame | mode | Reader.read ms | inside the entry point ms | overhead | ctypes call ms |")
    print("|---|---|---|---|---|---|")
    frames = {"scene": scene_1080p(), "uniform grey": np.full((1080, 1920), 128, np.uint8)}
    r = ivs_qr.Reader(search="frame")
    for name, img in frames.items():
        img = np.ascontiguousarray(img)
        prepared = c.prepare(img)
        scan_prepared = c.scan_frame(img)
        for mode in ivs_qr.MODES:
            flags = 0 if mode == "exact" else 1
            # Interleaved, so that the machine's load falls on both alike.
            mod, lib, cty = [], [], []
            for _ in range(reps):
                t = time.perf_counter()
                r.read(img, mode=mode)
                mod.append(time.perf_counter() - t)
                lib.append(r.library_seconds)
                t = time.perf_counter()
                if mode == "scan":
                    c.scan(scan_prepared)
                else:
                    c.read(prepared, flags)
                cty.append(time.perf_counter() - t)
            assert r.frames_copied == 0
            m, lb, ct = (statistics.median(v) * 1e3 for v in (mod, lib, cty))
            print(f"| {name} | {mode} | {m:.3f} | {lb:.3f} | {100 * (m - lb) / lb:+.1f} % | {ct:.3f} |")
    print()


def zxing_side_by_side(realqr, reps):
    try:
        import zxingcpp
    except ImportError:
        print("(zxingcpp not installed: Debian python3-zxing-cpp)\n")
        return
    qr = zxingcpp.BarcodeFormat.QRCode
    scene = scene_1080p()
    arrays = {"1080p, no symbol": scene, "1080p, one symbol (6 px modules)": with_symbol(scene, "ivs_qr bench")}
    if realqr:
        man = json.load(open(os.path.join(realqr, "manifest.json")))
        picked, cats = [], set()
        for f in man["frames"]:
            if f["category"] not in cats and len(picked) < 6:
                cats.add(f["category"])
                picked.append(f)
        for f in picked:
            img = np.asarray(Image.open(os.path.join(realqr, f["file"])).convert("L"))
            arrays[f"{f['file'][7:]} ({img.shape[1]}x{img.shape[0]})"] = img
    readers = {
        "ivs_qr scan": lambda a, r=ivs_qr.Reader(mode="scan"): r.read(a),
        "ivs_qr robust, picture": lambda a, r=ivs_qr.Reader(mode="robust"): r.read(a),
        "ivs_qr robust, frame": lambda a, r=ivs_qr.Reader(mode="robust", search="frame"): r.read(a),
        "ivs_qr exact, frame": lambda a, r=ivs_qr.Reader(mode="exact", search="frame"): r.read(a),
        "zxingcpp default": lambda a: zxingcpp.read_barcodes(a, formats=qr),
        "zxingcpp fast": lambda a: zxingcpp.read_barcodes(a, formats=qr, try_rotate=False, try_downscale=False),
    }
    if "robust" not in ivs_qr.MODES:
        readers = {k: v for k, v in readers.items() if "robust" not in k and "scan" not in k}
    print("## Beside zxingcpp (same arrays; ms per call, median; symbols read in parentheses)\n")
    print("| array | " + " | ".join(readers) + " |")
    print("|---" * (len(readers) + 1) + "|")
    photos = {rname: [0.0, 0] for rname in readers}
    for name, a in arrays.items():
        a = np.ascontiguousarray(a)
        cells = []
        for rname, fn in readers.items():
            n = len(fn(a))
            ms = timed(lambda: fn(a), reps) * 1e3
            cells.append(f"{ms:.2f} ({n})")
            if not name.startswith("1080p"):
                photos[rname][0] += ms / (len(arrays) - 2)
                photos[rname][1] += n
        print(f"| {name} | " + " | ".join(cells) + " |")
    if len(arrays) > 2:
        print(f"| the {len(arrays) - 2} photos: mean ms (symbols) | " +
              " | ".join(f"{ms:.2f} ({n})" for ms, n in photos.values()) + " |")
    print()


def threads(reps):
    print("## Threads (each thread its own reader; reads per second, all threads together)\n")
    print("| frame | mode | 1 thread | 2 threads | 4 threads | 4 / 1 |")
    print("|---|---|---|---|---|---|")
    frame = np.ascontiguousarray(with_symbol(scene_1080p(), "threads"))
    blank = np.ascontiguousarray(scene_1080p(2))
    modes = [("scan", {}), ("robust", dict(search="frame", max_symbols=1))]
    if "robust" not in ivs_qr.MODES:
        modes = [("exact", dict(search="frame", max_symbols=1))]
    for name, image in [("1080p with a symbol", frame), ("1080p without a symbol", blank)]:
        for mode, opts in modes:
            n_reads = max(16, 2 * reps)

            def run(nthreads):
                per = max(1, n_reads // nthreads)

                def body():
                    r = ivs_qr.Reader(mode=mode, **opts)
                    for _ in range(per):
                        r.read(image)

                ts = [threading.Thread(target=body) for _ in range(nthreads)]
                t = time.perf_counter()
                for th in ts:
                    th.start()
                for th in ts:
                    th.join()
                return per * nthreads / (time.perf_counter() - t)

            rates = [run(n) for n in (1, 2, 4)]
            print(f"| {name} | {mode} | " + " | ".join(f"{v:.1f}" for v in rates) + f" | {rates[2] / rates[0]:.2f} x |")
    print("\nScan-mode readers take no process-wide lock; ivs_qr_proc and ivs_qr_proc_ex serialise detections, "
          "so threads gain there only on the module's own work.\n")


def parity(c, realqr):
    man = json.load(open(os.path.join(realqr, "manifest.json")))
    print("## Parity on realqr-dev: the module against the C entry points through ctypes\n")
    if "scan" in ivs_qr.MODES:
        r = ivs_qr.Reader(mode="scan")
        same = read = symbols = expected_read = 0
        diff = []
        worst = 0.0
        for f in man["frames"]:
            img = np.ascontiguousarray(np.asarray(Image.open(os.path.join(realqr, f["file"])).convert("L")))
            want = c.scan(c.scan_frame(img))
            got = [(x.bytes, tuple(v for p in x.corners for v in p)) for x in r.read(img)]
            expected_read += any(b.hex() in {e["hex"] for e in f["expected"]} for b, _ in got)
            if want is not None and [b for b, _ in got] == [b for b, _ in want]:
                same += 1
                read += bool(want)
                symbols += len(want)
                for (_, g), (_, w) in zip(got, want):
                    worst = max([worst] + [abs(a - b) for a, b in zip(g, w)])
            else:
                diff.append(f["file"])
        print(f"scan: {same} of {len(man['frames'])} frames the same symbols in the same order as ivs_qr_scan "
              f"through ctypes ({read} frames with a symbol, {symbols} symbols; corners differ by at most "
              f"{worst:g} px), {len(diff)} differ{': ' + ', '.join(diff) if diff else ''}; it reads an expected "
              f"payload in {expected_read} frames")
    r = ivs_qr.Reader(search="frame", max_symbols=1)
    whole = ivs_qr.Reader()
    for mode in [m for m in ivs_qr.MODES if m != "scan"]:
        flags = 0 if mode == "exact" else 1
        same = read = 0
        diff = []
        picture_reads = 0
        for f in man["frames"]:
            img = np.asarray(Image.open(os.path.join(realqr, f["file"])).convert("L"))
            want = c.read(c.prepare(img), flags)
            got = r.read(img, mode=mode)
            got = got[0].bytes if got else None
            if got == want:
                same += 1
                read += want is not None
            else:
                diff.append(f["file"])
            expected = {e["hex"] for e in f["expected"]}
            picture_reads += any(x.bytes.hex() in expected for x in whole.read(img, mode=mode))
        print(f"{mode}: {same} of {len(man['frames'])} frames the same ({read} read by both), "
              f"{len(diff)} differ{': ' + ', '.join(diff) if diff else ''}; "
              f"with search='picture' and every symbol it reads an expected payload in "
              f"{picture_reads} frames")
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", default=os.path.join(ROOT, "build", "libivs_qr.so"))
    ap.add_argument("--realqr", default=os.path.join(ROOT, "..", "shared", "realqr-dev"))
    ap.add_argument("--reps", type=int, default=20)
    a = ap.parse_args()
    realqr = a.realqr if os.path.exists(os.path.join(a.realqr, "manifest.json")) else None
    c = CReader(a.lib)
    print(f"ivs_qr {ivs_qr.LIBRARY_VERSION}, module {ivs_qr.__file__}\n")
    overhead(c, a.reps * 5)
    zxing_side_by_side(realqr, a.reps)
    threads(a.reps)
    if realqr:
        parity(c, realqr)


if __name__ == "__main__":
    sys.exit(main())
