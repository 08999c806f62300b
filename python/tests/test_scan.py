"""The scan mode (ivs_qr_scan): every symbol of an array in one call, the
fields of its records, rect, max_symbols, layouts and buffers."""
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image

import ivs_qr
from conftest import aligned_frame, canvas, draw, modules, paste, symbol

pytestmark = pytest.mark.skipif("scan" not in ivs_qr.MODES, reason="library built without the robust mode")


def scan_read(image, **options):
    """ivs_qr.read in the scan mode (the default is the robust mode)."""
    return ivs_qr.read(image, mode="scan", **options)


def box(x, y, side):
    """Corners of a symbol drawn with its grid's top-left at (x, y)."""
    return [(x, y), (x + side, y), (x + side, y + side), (x, y + side)]


def near(corners, expected, tol):
    return all(abs(x - ex) <= tol and abs(y - ey) <= tol for (x, y), (ex, ey) in zip(corners, expected))


def test_version_25_with_more_than_255_bytes():
    data = bytes(np.random.default_rng(5).integers(0x20, 0x7f, 900, dtype=np.uint8))
    m, version = modules([("byte", data)], level="L", version=25)
    assert version == 25
    pic = paste(canvas(500, 480), draw(m, 3, 4), 30, 40)
    (r,) = scan_read(pic)
    assert (r.bytes, r.text, r.version, r.ec_level, r.kind, r.mode) == (data, data.decode(), 25, "L", "QR", "scan")
    assert near(r.corners, box(42, 52, m.shape[0] * 3), 1.5)
    assert ivs_qr.read(pic, mode="exact") == []  # the exact reader stops at version 17


def test_several_symbols_with_their_corners():
    pic = canvas(1400, 900)
    drawn = [  # text, module, top-left of the picture, mirrored
        ("first of four", 4, (20, 30), False),
        ("second, larger modules", 7, (400, 60), False),
        ("third, small", 3, (950, 500), False),
        ("fourth, mirrored", 5, (200, 520), True),
    ]
    for text, module, (x, y), mirrored in drawn:
        m, _ = modules([("byte", text.encode())], level="Q")
        paste(pic, draw(m.T if mirrored else m, module, 4), x, y)
    got = {r.text: r for r in scan_read(pic)}
    assert sorted(got) == sorted(t for t, *_ in drawn)
    for text, module, (x, y), mirrored in drawn:
        r = got[text]
        n = modules([("byte", text.encode())], level="Q")[0].shape[0]
        c = box(x + 4 * module, y + 4 * module, n * module)
        # a mirrored symbol's corners in its own order: its top-right is the picture's bottom-left
        expected = [c[0], c[3], c[2], c[1]] if mirrored else c
        assert r.mirrored == mirrored, text
        assert near(r.corners, expected, max(1.5, module / 3)), (text, r.corners, expected)
        assert all(isinstance(v, float) for p in r.corners for v in p)


def test_ecis_with_offsets_and_symbology_identifier():
    segments = [("byte", "Привет".encode("iso-8859-5")), ("eci", 26), ("byte", "κόσμε".encode())]
    m, _ = modules(segments, eci=7)
    (r,) = scan_read(paste(canvas(300, 300), draw(m, 4, 4), 10, 10))
    assert r.ecis == ((7, 0), (26, 6)) and r.eci == 26
    assert r.modes == {"byte", "eci"} and r.symbology_identifier == "]Q2"
    assert r.bytes == b"".join(d for k, d in segments if k != "eci")


@pytest.mark.parametrize("eci, identifier", [(None, "]Q5"), (26, "]Q6")])
def test_fnc1_second_position(eci, identifier):
    # (libqrencode 4.1 fails to encode FNC1 in first position: not covered here)
    m, _ = modules([("alphanumeric", b"AB12")], fnc1=37, eci=eci)
    (r,) = scan_read(paste(canvas(300, 300), draw(m, 4, 4), 10, 10))
    assert (r.symbology_identifier, r.fnc1, r.application_indicator, r.text) == (identifier, "second", 37, "37AB12")  # indicator first, as transmitted
    assert "fnc1 second" in r.modes


def test_structured_append_from_the_qrencode_command(tmp_path):
    if shutil.which("qrencode") is None:
        pytest.skip("the qrencode command is not installed")
    text = b"structured append: one message spread over several symbols of version 2, read in one call"
    subprocess.run(["qrencode", "-S", "-v", "2", "-l", "M", "-8", "-o", str(tmp_path / "sa.png"), text], check=True)
    parts = [np.asarray(Image.open(p).convert("L")) for p in sorted(tmp_path.glob("sa-*.png"))]
    assert len(parts) >= 3
    pic = np.concatenate([np.pad(p, 10, constant_values=255) for p in parts], axis=1)
    got = sorted(scan_read(pic), key=lambda r: r.structured_append)
    parity = 0
    for b in text:
        parity ^= b
    assert [r.structured_append for r in got] == [(k, len(parts), parity) for k in range(len(parts))]
    assert b"".join(r.bytes for r in got) == text
    assert all("structured append" in r.modes for r in got)


def test_corrected_codewords():
    m, _ = modules([("byte", b"damaged but readable")], level="H")
    pic = draw(m, 4, 4)
    clean = scan_read(pic)[0].corrected
    pic[4 * 12:4 * 18, 4 * 12:4 * 18] = 255 - pic[4 * 12:4 * 18, 4 * 12:4 * 18]  # data modules flipped
    (r,) = scan_read(pic)
    assert clean == 0 and r.corrected > 0 and r.text == "damaged but readable"


def test_rect_is_the_libraries_rectangle():
    pic = canvas(800, 300)
    paste(pic, symbol("left", module=4), 20, 40)
    paste(pic, symbol("right", module=4), 500, 60)
    r = ivs_qr.Reader(mode="scan")
    (whole,) = [s for s in r.read(pic) if s.text == "right"]
    (inside,) = r.read(pic, rect=(450, 0, 350, 300))
    assert inside.text == "right" and near(inside.corners, whole.corners, 0.01)
    assert (r.frames_handed, r.frames_copied) == (1, 0)  # the whole array, the rectangle to the library
    assert r.read(pic, rect=(0, 0, 450, 20)) == []  # under 32 rows: read as a cropped picture
    with pytest.raises(ValueError, match="not inside"):
        r.read(pic, rect=(700, 0, 200, 300))


def test_max_symbols_and_more_symbols():
    pic = canvas(1000, 400)
    for k, x in enumerate((20, 350, 680)):
        paste(pic, symbol(f"symbol {k}", module=4), x, 50)
    every = scan_read(pic)
    assert len(every) == 3 and not every.more_symbols
    for most, more in [(1, True), (2, True), (3, False), (255, False)]:
        got = scan_read(pic, max_symbols=most)
        assert (len(got), got.more_symbols) == (min(most, 3), more), most
    with pytest.raises(ValueError, match="at most 255"):
        scan_read(pic, max_symbols=256)
    assert len(ivs_qr.read(pic, mode="robust", max_symbols=256)) == 3  # no such bound there


def test_layouts_handed_in_place_or_copied():
    pic = symbol("layout", module=4)
    frame = paste(canvas(1283, 501), pic, 600, 200)  # odd sides, any row length
    roomy = np.full((501, 1300), 255, np.uint8)
    roomy[:, 7:7 + 1283] = frame
    r = ivs_qr.Reader(mode="scan")
    for name, view, copied in [("contiguous", frame, 0),
                               ("row stride 1300, unaligned", roomy[:, 7:7 + 1283], 0),
                               ("column stride 2", np.repeat(frame, 2, axis=1)[:, ::2], 1),
                               ("rows upside down", frame[::-1][::-1], 0),
                               ("negative row stride", frame[::-1], 1),
                               ("fortran order", np.asfortranarray(frame), 1)]:
        got = r.read(view)
        if name == "negative row stride":
            assert got[0].mirrored  # upside down is the mirror image turned
        assert texts(got) == ["layout"], name
        assert (r.frames_handed, r.frames_copied) == (1, copied), name


def texts(results):
    return [x.text for x in results]


@pytest.mark.parametrize("shape, at, module", [
    ((300, 4200), (4000, 50), 4),   # wider than 4096: tiled
    ((5000, 600), (200, 4700), 5),  # taller than 4096
    ((29, 29), (0, 0), 1),          # under 32 a side: placed in a larger frame
])
def test_pictures_outside_the_frame_sides(shape, at, module):
    pic = paste(canvas(shape[1], shape[0]), symbol("outside", module=module), *at)
    r = ivs_qr.Reader(mode="scan")
    (got,) = r.read(pic)
    assert got.text == "outside" and r.frames_handed >= 1 and r.frames_copied == r.frames_handed
    side = 21 * module
    x, y = at[0] + 4 * module, at[1] + 4 * module
    assert near(got.corners, box(x, y, side), max(1.5, module))


def test_buffers_kept_and_grown_only_for_a_larger_frame():
    r = ivs_qr.Reader(mode="scan")
    small, large = canvas(200, 200), aligned_frame(1920, 1080)
    r.read(small)
    first = r.scratch_bytes
    r.read(large)
    grown = r.scratch_bytes
    r.read(small)
    r.read(large, max_symbols=3)
    assert 0 < first < grown == r.scratch_bytes


def test_nothing_and_the_closed_reader():
    with ivs_qr.Reader(mode="scan") as r:
        assert r.read(canvas(640, 480, 128)) == []
        assert r.read(np.zeros((1, 1), np.uint8)) == []
    with pytest.raises(ValueError, match="closed"):
        r.read(canvas(64, 64))


def test_what_the_scan_saw_where_it_read_nothing():
    """Finder patterns only; a version 7 symbol whose version information
    reads and whose data is beyond correction; the other modes say nothing."""
    m, version = modules([("byte", b"the version information reads, the data does not")], level="L", version=7)
    assert version == 7
    damaged = m.copy()
    damaged[15:30, 9:36] = ~damaged[15:30, 9:36]  # a band of data modules turned over (the timing lines kept)
    finders = np.zeros_like(m)  # the finders alone, nothing between them
    finders[:7, :7], finders[:7, -7:], finders[-7:, :7] = m[:7, :7], m[:7, -7:], m[-7:, :7]
    cases = [(damaged, {"format": True, "grid": True, "model1": False, "micro": False, "version": 7}),
             (finders, {"format": False, "grid": False, "model1": False, "micro": False, "version": 0})]
    for matrix, want in cases:
        out = scan_read(paste(canvas(400, 400), draw(matrix, 4, 4), 60, 60))
        assert out == []
        assert {k: out.saw[k] for k in want} == want
        assert out.saw["finders"] >= 3 and out.saw["windows"] >= 1
    assert ivs_qr.read(draw(damaged, 4, 4), mode="exact").saw is None
