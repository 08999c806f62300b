"""Test symbols for the module's tests, made with libqrencode (through ctypes)
and drawn into numpy arrays."""
import ctypes
import ctypes.util

import numpy as np
import pytest

_MODES = {"numeric": 0, "alphanumeric": 1, "byte": 2, "kanji": 3}
_LEVELS = {"L": 0, "M": 1, "Q": 2, "H": 3}


class _QRcode(ctypes.Structure):
    _fields_ = [("version", ctypes.c_int), ("width", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]


def _load():
    name = ctypes.util.find_library("qrencode")
    if name is None:
        return None
    lib = ctypes.CDLL(name)
    lib.QRinput_new2.restype = ctypes.c_void_p
    lib.QRinput_new2.argtypes = [ctypes.c_int, ctypes.c_int]
    lib.QRinput_append.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_char_p]
    lib.QRinput_appendECIheader.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    lib.QRinput_free.argtypes = [ctypes.c_void_p]
    lib.QRinput_setFNC1First.argtypes = [ctypes.c_void_p]
    lib.QRinput_setFNC1Second.argtypes = [ctypes.c_void_p, ctypes.c_ubyte]
    # QRcode_encodeMask is libqrencode's encoder with a chosen mask (-1: its own choice).
    lib.QRcode_encodeMask.restype = ctypes.POINTER(_QRcode)
    lib.QRcode_encodeMask.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.QRcode_free.argtypes = [ctypes.POINTER(_QRcode)]
    return lib


_lib = _load()


def modules(segments, level="M", version=0, mask=-1, eci=None, fnc1=None):
    """The module matrix (True dark) of a symbol of segments [(mode, bytes)]
    (("eci", designator) puts an ECI header there); fnc1: "first" or the
    application indicator of FNC1 in second position."""
    if _lib is None:
        pytest.skip("libqrencode is not installed (Debian: libqrencode4)")
    inp = _lib.QRinput_new2(version, _LEVELS[level])
    try:
        if eci is not None:
            assert _lib.QRinput_appendECIheader(inp, eci) == 0
        if fnc1 == "first":
            assert _lib.QRinput_setFNC1First(inp) == 0
        elif fnc1 is not None:
            assert _lib.QRinput_setFNC1Second(inp, fnc1) == 0
        for mode, data in segments:
            if mode == "eci":
                assert _lib.QRinput_appendECIheader(inp, data) == 0
                continue
            assert _lib.QRinput_append(inp, _MODES[mode], len(data), data) == 0, (mode, data)
        code = _lib.QRcode_encodeMask(inp, mask)
        assert code, "libqrencode could not encode the symbol"
        try:
            w = code.contents.width
            raw = np.ctypeslib.as_array(code.contents.data, shape=(w * w,)).copy()
            version_made = code.contents.version
        finally:
            _lib.QRcode_free(code)
    finally:
        _lib.QRinput_free(inp)
    m = (raw & 1).astype(bool).reshape(w, w)
    return m, version_made


def draw(m, module=4, quiet=4, dark=0, light=255):
    """The symbol as a uint8 picture: `module` pixels per module, a quiet zone of `quiet` modules."""
    pic = np.where(m, dark, light).astype(np.uint8)
    pic = np.pad(pic, quiet, constant_values=light)
    return np.kron(pic, np.ones((module, module), np.uint8)).astype(np.uint8) if module > 1 else pic


def symbol(text, module=4, quiet=4, **kw):
    data = text.encode() if isinstance(text, str) else text
    m, _ = modules([("byte", data)], **kw)
    return draw(m, module, quiet)


def canvas(w, h, value=255):
    return np.full((h, w), value, np.uint8)


def paste(dst, pic, x, y):
    dst[y:y + pic.shape[0], x:x + pic.shape[1]] = pic
    return dst


def aligned_frame(w, h, value=255):
    """A C-contiguous uint8 frame whose first byte is 64-byte aligned."""
    raw = np.full(w * h + 64, value, np.uint8)
    off = (-raw.ctypes.data) % 64
    return raw[off:off + w * h].reshape(h, w)
