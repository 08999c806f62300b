#!/usr/bin/python3
"""Scores ivs_qr_scan on the real-photo frames of ../shared/realqr-dev beside the robust mode.

usage: realqr_scan.py --lib BUILD/libivs_qr.so [--frames DIR] [--category NAME] [--light]

Per category: frames read by the scan (some symbol's bytes one of the frame's expected payloads),
beside the robust mode (ivs_qr_proc_ex with IVS_QR_FLAG_ROBUST); a payload expected elsewhere in the
folder counts as unverified, any other as wrong.  Then the frames the robust mode reads and the scan
misses, and those where the scan's first symbol is not the robust mode's bytes.  Needs python3-numpy
and python3-pil."""
import argparse, ctypes, json, os, sys
import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Frame(ctypes.Structure):  # video_frame_t, 144 bytes
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("r0", ctypes.c_uint32),
                ("format", ctypes.c_int32), ("r1", ctypes.c_uint8 * 32), ("stride", ctypes.c_uint32 * 2),
                ("r2", ctypes.c_uint8 * 64), ("phys", ctypes.c_uint64 * 2), ("r3", ctypes.c_uint8 * 8)]


class Buf(ctypes.Structure):  # qr_mem_buf_t
    _fields_ = [("phys", ctypes.c_uint64), ("virt", ctypes.c_uint64), ("size", ctypes.c_uint32)]


class Info(ctypes.Structure):  # qr_info_t, 284 bytes
    _fields_ = [("status", ctypes.c_int32), ("version", ctypes.c_int32), ("ecc", ctypes.c_int32),
                ("mask", ctypes.c_int32), ("data_type", ctypes.c_int32), ("payload_len", ctypes.c_int32),
                ("eci", ctypes.c_int32), ("payload", ctypes.c_uint8 * 256)]


class Symbol(ctypes.Structure):  # qr_symbol_t, 128 bytes (only what is scored)
    _fields_ = [("corners", ctypes.c_float * 8), ("bytes_offset", ctypes.c_uint32),
                ("bytes_length", ctypes.c_uint32), ("rest", ctypes.c_uint8 * 88)]


class Result(ctypes.Structure):  # qr_scan_result_t, 24 bytes
    _fields_ = [("count", ctypes.c_uint32), ("seen", ctypes.c_uint32), ("bytes_used", ctypes.c_uint32),
                ("flags", ctypes.c_uint32), ("finders", ctypes.c_uint32), ("windows", ctypes.c_uint32)]


CAPACITY = 16


def aligned(nbytes):  # the robust mode asks for 16-byte aligned planes
    raw = np.zeros(nbytes + 64, dtype=np.uint8)
    off = (-raw.ctypes.data) % 64
    return raw[off:off + nbytes]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--frames", default=os.path.join(ROOT, "..", "shared", "realqr-dev"))
    ap.add_argument("--category")
    ap.add_argument("--light", action="store_true", help="IVS_QR_SCAN_LIGHT_ON_DARK")
    a = ap.parse_args()
    ctypes.CDLL(os.path.join(os.path.dirname(os.path.abspath(a.lib)), "libivs_qr_host.so"), mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(os.path.abspath(a.lib))
    lib.ivs_qr_proc_ex.argtypes = [ctypes.POINTER(Frame), ctypes.POINTER(Buf), ctypes.POINTER(Info), ctypes.c_uint32]
    lib.ivs_qr_scan.argtypes = [ctypes.POINTER(Frame), ctypes.POINTER(Buf), ctypes.c_void_p, ctypes.c_uint32,
                                ctypes.POINTER(Symbol), ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32,
                                ctypes.POINTER(Result)]
    if lib.ivs_qr_init() != 0:
        sys.exit("ivs_qr_init failed")
    man = json.load(open(os.path.join(a.frames, "manifest.json")))
    known = set(man.get("known_payloads", ()))
    rsize, ssize = ctypes.c_uint32(), ctypes.c_uint32()
    lib.ivs_qr_get_buf_size(1920, 1080, ctypes.byref(rsize))
    work = aligned(rsize.value)
    rows, missed, differ = {}, [], []

    def outcome(hexes, expected):
        if any(h in expected for h in hexes):
            return "ok"
        if not hexes:
            return "none"
        return "unverified" if all(h in known for h in hexes) else "wrong"

    for f in man["frames"]:
        if a.category and f["category"] != a.category:
            continue
        img = np.ascontiguousarray(np.asarray(Image.open(os.path.join(a.frames, f["file"])).convert("L")))
        h, w = img.shape
        stride = (w + 15) & ~15
        plane = aligned(stride * h * 2)
        plane[:stride * h].reshape(h, stride)[:, :w] = img
        fr = Frame(width=w, height=h, format=26)
        fr.stride[0] = fr.stride[1] = stride
        fr.phys[0] = plane.ctypes.data
        fr.phys[1] = plane.ctypes.data + stride * h
        expected = {e["hex"] for e in f["expected"]}
        info = Info()
        buf = Buf(phys=work.ctypes.data, virt=work.ctypes.data, size=rsize.value)
        rc = lib.ivs_qr_proc_ex(ctypes.byref(fr), ctypes.byref(buf), ctypes.byref(info), 1)
        robust = [bytes(info.payload[:info.payload_len]).hex()] if rc == 0 and info.status == 0 and info.payload_len > 0 else []
        lib.ivs_qr_scan_buf_size(w, h, CAPACITY, ctypes.byref(ssize))
        sbuf = np.zeros(ssize.value, dtype=np.uint8)
        syms, res, out = (Symbol * CAPACITY)(), Result(), np.zeros(1 << 16, dtype=np.uint8)
        buf = Buf(phys=sbuf.ctypes.data, virt=sbuf.ctypes.data, size=ssize.value)
        rc = lib.ivs_qr_scan(ctypes.byref(fr), ctypes.byref(buf), None, 1 if a.light else 0, syms, CAPACITY,
                             out.ctypes.data, out.size, ctypes.byref(res))
        scan = [out[s.bytes_offset:s.bytes_offset + s.bytes_length].tobytes().hex()
                for s in syms[:res.count if rc == 0 else 0]]
        r = rows.setdefault(f["category"], {"frames": 0})
        r["frames"] += 1
        ro, so = outcome(robust, expected), outcome(scan, expected)
        for name, o in (("robust", ro), ("scan", so)):
            r[name + " " + o] = r.get(name + " " + o, 0) + 1
        if ro == "ok" and so != "ok":
            missed.append(f"{f['file']} ({f['category']}, {f['module_px_min']:.1f} px/module, "
                          f"finders {res.finders}, scan {so})")
        elif ro == "ok" and robust[0] not in scan:
            differ.append(f"{f['file']} ({f['category']}): the robust mode's symbol not among the scan's")
    print("| category | frames | scan | robust |")
    print("|---|---|---|---|")
    tot = {"frames": 0}
    for cat in sorted(rows) + ["all"]:
        r = rows[cat] if cat != "all" else tot
        if cat != "all":
            for k, v in r.items():
                tot[k] = tot.get(k, 0) + v

        def cell(name):
            extra = [f"{r[name + ' ' + k]} {k}" for k in ("wrong", "unverified") if r.get(name + " " + k)]
            return f"{r.get(name + ' ok', 0)}" + (f" ({', '.join(extra)})" if extra else "")
        print(f"| {cat} | {r['frames']} | {cell('scan')} | {cell('robust')} |")
    print(f"\nread by the robust mode, missed by the scan: {len(missed)}")
    for m in missed + differ:
        print("  " + m)


if __name__ == "__main__":
    main()
