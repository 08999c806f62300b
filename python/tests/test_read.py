"""ivs_qr.read and ivs_qr.Reader on generated symbols: inputs, layouts, fields, options, errors."""
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image

import ivs_qr
from conftest import aligned_frame, canvas, draw, modules, paste, symbol

needs_robust = pytest.mark.skipif("robust" not in ivs_qr.MODES, reason="library built without the robust mode")
# The modes over the specified entry points (frames of 128..1920 x 128..1080).
PROC_MODES = [m for m in ivs_qr.MODES if m != "scan"]


def texts(results):
    return [r.text for r in results]


def near(corners, expected, tol):
    return all(abs(x - ex) <= tol and abs(y - ey) <= tol for (x, y), (ex, ey) in zip(corners, expected))


# ---------------------------------------------------------------- inputs

def test_inputs_array_pil_and_files(tmp_path):
    pic = symbol("input kinds", module=4)
    rgb = np.stack([pic] * 3, axis=2)
    Image.fromarray(pic).save(tmp_path / "grey.png")
    Image.fromarray(rgb).save(tmp_path / "colour.jpg", quality=95)
    Image.fromarray(pic).convert("1").save(tmp_path / "bilevel.png")
    Image.fromarray(pic).convert("P").save(tmp_path / "palette.gif")
    la = Image.fromarray(np.stack([pic, np.full_like(pic, 255)], axis=2), "LA")
    cases = [pic, rgb, Image.fromarray(pic), Image.fromarray(rgb), la,
             str(tmp_path / "grey.png"), tmp_path / "colour.jpg", tmp_path / "bilevel.png",
             tmp_path / "palette.gif"]
    for image in cases:
        assert texts(ivs_qr.read(image)) == ["input kinds"], type(image)


def test_qrencode_command_png(tmp_path):
    if shutil.which("qrencode") is None:
        pytest.skip("the qrencode command is not installed")
    out = tmp_path / "cli.png"
    subprocess.run(["qrencode", "-o", str(out), "-s", "3", "-l", "H", "made by the qrencode command"], check=True)
    (r,) = ivs_qr.read(out)
    assert (r.text, r.ec_level) == ("made by the qrencode command", "H")


def test_strides_and_views_read_the_same_symbol():
    pic = symbol("views of one picture", module=4)
    big = np.kron(pic, np.ones((2, 2), np.uint8))
    wide = np.full((pic.shape[0] + 10, pic.shape[1] * 3 + 7), 255, np.uint8)
    wide[5:5 + pic.shape[0], 3:3 + pic.shape[1]] = pic
    views = {
        "contiguous": pic,
        "fortran order": np.asfortranarray(pic),
        "every other row and column": big[::2, ::2],
        "column stride 3": np.repeat(pic, 3, axis=1)[:, ::3],
        "rotated 180 by negative strides": pic[::-1, ::-1],
        "quarter turn (swapped strides)": pic.T[::-1],
        "crop of a wider array": wide[5:5 + pic.shape[0], 3:3 + pic.shape[1]],
        "read-only": np.frombuffer(pic.tobytes(), np.uint8).reshape(pic.shape),
        "channel axis of one": pic[:, :, None],
    }
    for name, view in views.items():
        assert texts(ivs_qr.read(view)) == ["views of one picture"], name


def test_frame_layout_decides_the_copy():
    pic = symbol("frame layout", module=6)
    frame = paste(aligned_frame(1920, 1080), pic, 900, 400)
    roomy = np.full((1080, 1920 + 64), 255, np.uint8)
    roomy[:, 16:16 + 1920] = frame
    strided = np.repeat(frame, 2, axis=1)[:, ::2]
    r = ivs_qr.Reader(mode="exact", search="frame")
    for name, view, copied in [("C-contiguous, aligned", frame, 0),
                               ("row stride 1984, aligned", roomy[:, 16:16 + 1920], 0),
                               ("one byte off alignment", roomy[:, 1:1 + 1920], 1),
                               ("column stride 2", strided, 1),
                               ("row stride 1920 * 2", np.repeat(frame, 2, axis=0)[::2], 0)]:
        assert texts(r.read(view, max_symbols=1)) == ["frame layout"], name
        assert (r.frames_handed, r.frames_copied) == (1, copied), name


# ---------------------------------------------------------------- colour

@pytest.mark.parametrize("rgb, y", [
    ((0, 0, 0), 0), ((255, 255, 255), 255),
    ((255, 0, 0), 76), ((0, 255, 0), 150), ((0, 0, 255), 29),   # 76.245, 149.685, 29.07
    ((0, 0, 250), 29),                                          # 28.5: half rounds up
    ((5, 0, 0), 1), ((0, 0, 4), 0), ((0, 0, 5), 1),             # 1.495, 0.456, 0.57
    ((100, 50, 200), 82),                                       # 81.15
])
def test_bt601_luma_rounding(rgb, y):
    a = np.array([[rgb]], np.uint8)
    assert ivs_qr.to_luma(a)[0, 0] == y
    assert ivs_qr.to_luma(a[:, :, ::-1], bgr=True)[0, 0] == y


def test_luma_matches_the_weights_on_random_colours():
    rng = np.random.default_rng(7)
    a = rng.integers(0, 256, (64, 64, 3), dtype=np.uint8)
    exact = (a.astype(np.float64) @ np.array([0.299, 0.587, 0.114]))
    y = ivs_qr.to_luma(a).astype(np.float64)
    assert np.all(np.abs(y - exact) <= 0.5 + 1e-9)
    assert np.array_equal(ivs_qr.to_luma(a), np.floor(exact + 0.5 + 1e-9).astype(np.uint8))


def test_alpha_composed_over_white():
    a = np.array([[[0, 0, 0, 0], [0, 0, 0, 255], [0, 0, 0, 128], [255, 0, 0, 128]]], np.uint8)
    # (Y a + 255 (255 - a) + 127) // 255
    assert ivs_qr.to_luma(a).tolist() == [[255, 0, 127, 165]]


def test_colour_symbol_and_channel_order():
    m, _ = modules([("byte", b"blue on yellow")])
    mask = draw(m, 4) == 0
    rgb = np.empty(mask.shape + (3,), np.uint8)
    rgb[mask] = (20, 30, 140)
    rgb[~mask] = (250, 240, 60)
    assert texts(ivs_qr.read(rgb)) == ["blue on yellow"]
    assert texts(ivs_qr.read(Image.fromarray(rgb))) == ["blue on yellow"]
    assert not np.array_equal(ivs_qr.to_luma(rgb[:, :, ::-1]), ivs_qr.to_luma(rgb))
    assert np.array_equal(ivs_qr.to_luma(rgb[:, :, ::-1], bgr=True), ivs_qr.to_luma(rgb))


# ---------------------------------------------------------------- fields

FIELD_CASES = [
    # segments, level, mask, eci, data_type, text, charset
    ([("numeric", b"0123456789012")], "H", 0, None, "numeric", "0123456789012", "UTF-8"),
    ([("alphanumeric", b"HELLO $%*+-./: 42")], "L", 3, None, "alphanumeric", "HELLO $%*+-./: 42", "UTF-8"),
    ([("byte", "grüße, 世界".encode())], "Q", 6, None, "byte", "grüße, 世界", "UTF-8"),
    ([("byte", b"caf\xe9 cr\xe8me")], "M", 1, None, "byte", "café crème", "ISO-8859-1"),
    ([("kanji", "漢字テスト".encode("cp932"))], "M", 4, None, "kanji", "漢字テスト", "Shift_JIS"),
    ([("byte", "Привет".encode("iso-8859-5"))], "M", 7, 7, "byte", "Привет", "ISO-8859-5"),
    ([("byte", "κόσμε".encode())], "L", 2, 26, "byte", "κόσμε", "UTF-8"),
    ([("alphanumeric", b"ABC"), ("numeric", b"123456"), ("byte", b"xyz")], "Q", 5, None, "byte",
     "ABC123456xyz", "UTF-8"),
]


@pytest.mark.parametrize("mode", ivs_qr.MODES)
@pytest.mark.parametrize("segments, level, mask, eci, data_type, text, charset", FIELD_CASES)
def test_every_field(mode, segments, level, mask, eci, data_type, text, charset):
    m, version = modules(segments, level=level, version=2, mask=mask, eci=eci)
    module, quiet, x0, y0 = 5, 4, 37, 23
    pic = paste(canvas(400, 300), draw(m, module, quiet), x0, y0)
    (r,) = ivs_qr.read(pic, mode=mode)
    assert r.text == text and r.charset == charset
    assert r.bytes == b"".join(d for _, d in segments)
    assert (r.version, r.ec_level, r.mask, r.data_type, r.eci, r.mode) == (version, level, mask, data_type, eci, mode)
    n = m.shape[0]
    a, b = x0 + quiet * module, y0 + quiet * module
    e = n * module
    assert near(r.corners, [(a, b), (a + e, b), (a + e, b + e), (a, b + e)], module / 2)
    if mode == "scan":
        # ]Q1 plain, ]Q2 with an ECI
        assert (r.kind, r.mirrored, r.light_on_dark, r.symbology_identifier, r.structured_append, r.fnc1) == \
            ("QR", False, False, "]Q2" if eci else "]Q1", None, None)
        assert r.modes == {k for k, _ in segments} | ({"eci"} if eci else set())
        assert r.ecis == (((eci, 0),) if eci else ()) and r.corrected == 0
    else:
        assert (r.mirrored, r.light_on_dark, r.symbology_identifier, r.structured_append) == (None,) * 4


def test_corners_follow_the_symbol_when_turned():
    pic = paste(canvas(300, 260), symbol("turned", module=4), 40, 30)
    (up,) = ivs_qr.read(pic)
    (turned,) = ivs_qr.read(np.rot90(pic))  # counter-clockwise: picture (x, y) goes to (y, W - 1 - x)
    w = pic.shape[1]
    moved = [(y, w - x) for x, y in up.corners]
    assert near(turned.corners, moved, 2.5)


def test_rect_reads_only_inside_and_keeps_picture_positions():
    pic = canvas(700, 300)
    paste(pic, symbol("left", module=4), 20, 40)
    paste(pic, symbol("right", module=4), 450, 60)
    assert sorted(texts(ivs_qr.read(pic))) == ["left", "right"]
    (r,) = ivs_qr.read(pic, rect=(400, 0, 300, 300))
    (whole,) = [s for s in ivs_qr.read(pic) if s.text == "right"]
    assert r.text == "right"
    assert near(r.corners, whole.corners, 1.0) and r.corners[0][0] > 450


def test_max_symbols_and_repeated_payloads():
    pic = canvas(900, 400)
    for k, (x, y) in enumerate([(20, 20), (320, 180), (620, 40)]):
        paste(pic, symbol("same" if k < 2 else "other", module=4), x, y)
    every = ivs_qr.read(pic)
    assert sorted(texts(every)) == ["other", "same", "same"]
    same = [r.corners[0] for r in every if r.text == "same"]
    assert abs(same[0][0] - same[1][0]) > 100  # two symbols, not one read twice
    assert len(ivs_qr.read(pic, max_symbols=1)) == 1
    assert len(ivs_qr.read(pic, max_symbols=2)) == 2


def test_frame_search_is_the_central_two_thirds():
    pic = symbol("near the edge", module=5)
    frame = paste(aligned_frame(1920, 1080), pic, 40, 400)  # inside the left sixth
    for mode in PROC_MODES:
        assert ivs_qr.read(frame, search="frame", mode=mode) == []
        assert texts(ivs_qr.read(frame, search="picture", mode=mode)) == ["near the edge"]
    frame = paste(aligned_frame(1920, 1080), pic, 900, 400)
    (r,) = ivs_qr.read(frame, search="frame", mode="exact")
    assert near(r.corners, [(920, 420), (1025, 420), (1025, 525), (920, 525)], 2.5)


@needs_robust
def test_modes_differ_where_the_exact_reader_stops():
    inverted = 255 - paste(canvas(300, 300, 0), symbol("light on dark", module=5), 60, 60)
    assert ivs_qr.read(inverted, mode="exact") == []
    assert texts(ivs_qr.read(inverted, mode="robust")) == ["light on dark"]
    assert ivs_qr.read(inverted, mode="scan") == []  # scan searches dark-on-light only unless asked
    (r,) = ivs_qr.read(inverted, mode="scan", light_on_dark=True)
    assert (r.text, r.mode, r.light_on_dark) == ("light on dark", "scan", True)


def test_nothing_to_read():
    assert ivs_qr.read(canvas(640, 480, 128)) == []
    assert ivs_qr.read(np.zeros((1, 1), np.uint8)) == []


# ---------------------------------------------------------------- errors

@pytest.mark.parametrize("w, h, says", [
    (1921, 1080, "u32Width(1921) can't be odd num"),
    (1920, 1081, "u32Height(1081) can't be odd num"),
    (126, 200, "u32Width(126) should be in [128,1920]"),
    (1922, 1080, "u32Width(1922) should be in [128,1920]"),
    (640, 1082, "u32Height(1082) should be in [128,1080]"),
])
@pytest.mark.parametrize("mode", PROC_MODES)
def test_refused_frames_say_why(w, h, says, mode):
    with pytest.raises(ivs_qr.Error) as e:
        ivs_qr.read(canvas(w, h), search="frame", mode=mode)
    assert e.value.code == 0xA03E8003
    assert says in str(e.value) and "QR_ERR_ILLEGAL_PARAM" in str(e.value)
    entry = "ivs_qr_proc_ex" if mode == "robust" else "ivs_qr_proc"
    assert str(e.value).startswith(entry + " refused the %dx%d frame" % (w, h))


def test_argument_errors(tmp_path):
    pic = symbol("x")
    (tmp_path / "not.png").write_bytes(b"not a picture")
    cases = [
        (dict(image=pic.astype(np.float32)), TypeError, "uint8"),
        (dict(image=np.zeros(100, np.uint8)), ValueError, "shape"),
        (dict(image=np.zeros((4, 4, 2), np.uint8)), ValueError, "x 3"),
        (dict(image=np.zeros((0, 5), np.uint8)), ValueError, "empty"),
        (dict(image=pic, mode="fast"), ValueError, "mode"),
        (dict(image=pic, search="tiles"), ValueError, "search"),
        (dict(image=pic, max_symbols=0), ValueError, "max_symbols"),
        (dict(image=pic, rect=(0, 0, 10_000, 10)), ValueError, "not inside"),
        (dict(image=pic, rect=(1, 2)), ValueError, "rect"),
        (dict(image=tmp_path / "missing.png"), FileNotFoundError, "missing"),
        (dict(image=tmp_path / "not.png"), Exception, "cannot identify"),
    ]
    for kw, kind, says in cases:
        with pytest.raises(kind, match=".*" + says.replace("[", r"\[")):
            ivs_qr.read(**kw)


def test_closed_reader():
    with ivs_qr.Reader() as r:
        assert texts(r.read(symbol("once"))) == ["once"]
        assert not r.closed
    assert r.closed
    with pytest.raises(ValueError, match="closed"):
        r.read(symbol("twice"))
    r.close()  # closing again is harmless


def test_reader_defaults_and_overrides():
    frame = paste(aligned_frame(1920, 1080), symbol("edge", module=5), 40, 400)
    r = ivs_qr.Reader(mode="exact", search="frame")
    assert r.read(frame) == []
    assert [x.mode for x in r.read(frame, search="picture")] == ["exact"]
    with pytest.raises(ValueError):
        ivs_qr.Reader(mode="every")


def test_frame_ending_at_an_unreadable_page():
    """A frame view whose last row ends where its buffer ends, right before a
    page that cannot be read: neither the library nor the module reads past
    the rows' pixels (the stride of the last row is not the caller's)."""
    import ctypes
    import mmap
    page = mmap.PAGESIZE
    w, h, stride = 1920, 1080, 3840
    size = -(-(stride * h) // page) * page
    mm = mmap.mmap(-1, size + page)
    base = ctypes.addressof(ctypes.c_char.from_buffer(mm))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    assert libc.mprotect(base + size, page, 0) == 0  # PROT_NONE
    start = size - stride * h
    wide = np.frombuffer(mm, np.uint8, count=stride * h, offset=start).reshape(h, stride)
    frame = wide[:, stride - w:]  # the right half: its last row ends at the guard page
    frame[:] = 255
    paste(frame, symbol("right half", module=5), 800, 400)
    paste(frame, symbol("second", module=5), 1100, 400)
    r = ivs_qr.Reader(search="frame")
    for mode in PROC_MODES:
        assert sorted(texts(r.read(frame, mode=mode))) == ["right half", "second"]
        assert r.frames_copied >= 1  # painted in a copy of its own
    if "scan" in ivs_qr.MODES:
        assert sorted(texts(r.read(frame, mode="scan"))) == ["right half", "second"]
        assert (r.frames_handed, r.frames_copied) == (1, 0)  # handed in place, stride 3840
    del wide, frame
    libc.mprotect(base + size, page, 3)
