#!/usr/bin/python3
"""What a newcomer hands qrscan, read by qrscan and by zbar (zbarimg).

Makes the cases in OUT and prints one table row per case group:
  default      28 pictures as `qrencode -o x.png TEXT` writes them, payloads of 1 to 250 characters
  sizes        150 pictures across qrencode -s 1..10 -m 0..4, three payloads each
  screenshots  4 pages of 1280x720 to 2560x1440 with text-like lines and the symbol in a corner
  large        4 pictures of 4000x3000 with a small symbol near an edge
  large_anywhere  16 pictures of 4000x3000 with a symbol of 3 to 14 pixels a module anywhere
  photos       the real photos of ../shared/realqr-dev/frames (191 frames)
  photos_offcentre  the same with their left sixth cut away

  newcomer_cases.py --qrscan build/tools/qrscan [--qrscan-args '--exact'] [--zbar] [--out DIR]

Needs qrencode, python3-pil and, with --zbar, zbarimg (zbar-tools).
"""
import argparse, json, os, random, subprocess, sys, time
from PIL import Image, ImageDraw

REALQR = os.environ.get("REALQR", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                               "../../../shared/realqr-dev"))


def qrencode(text, path, *args):
    subprocess.run(["qrencode", *args, "-o", path, text], check=True)


def payload(n, seed):
    rng = random.Random(seed)
    words = ["https://example.org/", "item", "Order", "42", "ticket-", "A", "zz", "?id=", "Hello ", "2026"]
    s = ""
    while len(s) < n:
        s += rng.choice(words)
    return s[:n]


def make_cases(out):
    cases = {}  # group -> list of (path, [expected bytes])
    d = os.path.join(out, "default"); os.makedirs(d, exist_ok=True)
    lengths = [1, 4, 8, 12, 16, 20, 24, 28, 31, 32, 36, 40, 48, 56, 64, 72, 80, 96, 112, 128, 144, 160, 176,
               192, 208, 224, 240, 250]
    cases["default"] = []
    for i, n in enumerate(lengths):
        p = os.path.join(d, "len%03d.png" % n); t = payload(n, i)
        qrencode(t, p); cases["default"].append((p, [t.encode()]))
    d = os.path.join(out, "sizes"); os.makedirs(d, exist_ok=True)
    cases["sizes"] = []
    for s in range(1, 11):
        for m in range(0, 5):
            for k, n in enumerate((10, 40, 100)):
                p = os.path.join(d, "s%02d_m%d_%03d.png" % (s, m, n)); t = payload(n, 100 + k)
                qrencode(t, p, "-s", str(s), "-m", str(m)); cases["sizes"].append((p, [t.encode()]))
    d = os.path.join(out, "screenshots"); os.makedirs(d, exist_ok=True)
    cases["screenshots"] = []
    pages = [((1280, 720), "tl", 3), ((1366, 768), "br", 4), ((1920, 1080), "tr", 5), ((2560, 1440), "bl", 6)]
    for i, ((w, h), corner, scale) in enumerate(pages):
        rng = random.Random(7 + i)
        page = Image.new("L", (w, h), 246); dr = ImageDraw.Draw(page)
        dr.rectangle([0, 0, w, 40], fill=60)  # a title bar
        for y in range(70, h - 20, 22):  # lines of words
            x = 30 + rng.randint(0, 20)
            while x < w - 60:
                wl = rng.randint(15, 70); dr.rectangle([x, y, x + wl, y + 9], fill=rng.randint(30, 90)); x += wl + 8
        t = "https://example.com/screenshot/%d?session=%s" % (i, payload(20, i))
        tmp = os.path.join(d, "_sym.png"); qrencode(t, tmp, "-s", str(scale), "-m", "2")
        sym = Image.open(tmp).convert("RGBA").convert("L"); os.remove(tmp)
        sw, sh = sym.size; mx = 12
        x = mx if corner[1] == "l" else w - sw - mx
        y = 50 if corner[0] == "t" else h - sh - mx
        page.paste(sym, (x, y))
        p = os.path.join(d, "page%d_%dx%d_%s.png" % (i, w, h, corner)); page.save(p)
        cases["screenshots"].append((p, [t.encode()]))
    d = os.path.join(out, "large"); os.makedirs(d, exist_ok=True)
    cases["large"] = []
    for i, where in enumerate(["left", "right", "top", "bottom-right"]):
        rng = random.Random(50 + i)
        w, h = 4000, 3000
        img = Image.effect_noise((w, h), 24).point(lambda v: min(255, max(0, 150 + (v - 128) // 2)))
        t = "large %s %s" % (where, payload(16, i))
        tmp = os.path.join(d, "_sym.png"); qrencode(t, tmp, "-s", "4", "-m", "3")
        sym = Image.open(tmp).convert("RGBA").convert("L"); os.remove(tmp)
        sw, sh = sym.size
        pos = {"left": (10, 1400), "right": (w - sw - 10, 900), "top": (2100, 10),
               "bottom-right": (w - sw - 10, h - sh - 10)}[where]
        img.paste(sym, pos)
        p = os.path.join(d, "large_%s.jpg" % where); img.save(p, quality=90)
        cases["large"].append((p, [t.encode()]))
    # Symbols of 3 to 14 pixels a module anywhere in 4000 x 3000 pictures.
    d = os.path.join(out, "large_anywhere"); os.makedirs(d, exist_ok=True)
    cases["large_anywhere"] = []
    for i in range(16):
        rng = random.Random(200 + i)
        p = os.path.join(d, "anywhere%02d.jpg" % i)
        t = "anywhere %d %s" % (i, payload(10 + 6 * i, 300 + i))
        if not os.path.exists(p):
            img = Image.effect_noise((4000, 3000), 24).point(lambda v: min(255, max(0, 150 + (v - 128) // 2)))
            tmp = os.path.join(d, "_sym.png"); qrencode(t, tmp, "-s", str(3 + i * 11 // 15), "-m", "2")
            sym = Image.open(tmp).convert("RGBA").convert("L"); os.remove(tmp)
            img.paste(sym, (rng.randint(0, 4000 - sym.size[0]), rng.randint(0, 3000 - sym.size[1])))
            img.save(p, quality=90)
        cases["large_anywhere"].append((p, [t.encode()]))
    man = json.load(open(os.path.join(REALQR, "manifest.json")))
    cases["photos"] = [(os.path.join(REALQR, f["file"]), [bytes.fromhex(e["hex"]) for e in f["expected"]])
                       for f in man["frames"]]
    # The same photos with their left sixth cut away: the symbols, placed in
    # the middle two thirds of those frames, now sit left of centre, partly
    # outside the middle two thirds of the picture.
    d = os.path.join(out, "photos_offcentre"); os.makedirs(d, exist_ok=True)
    cases["photos_offcentre"] = []
    for path, exp in cases["photos"]:
        p = os.path.join(d, path.split("/")[-2] + "_" + os.path.basename(path).replace(".jpg", ".png"))
        if not os.path.exists(p):
            im = Image.open(path).convert("L")
            im.crop((im.size[0] // 6, 0, im.size[0], im.size[1])).save(p)
        cases["photos_offcentre"].append((p, exp))
    return cases


def run_qrscan(qrscan, extra, files):
    """Per file: list of payload bytes read; and wall seconds for the whole run."""
    t0 = time.monotonic()
    out = subprocess.run([qrscan, "--json", *extra, *files], capture_output=True, text=True).stdout
    wall = time.monotonic() - t0
    got = {f: [] for f in files}
    for line in out.splitlines():
        o = json.loads(line)
        if o.get("decoded"):
            b = o["payload"].encode() if o["payload_encoding"] == "utf-8" else bytes.fromhex(o["payload"])
            got[o["file"]].append(b)
    return got, wall


ZBAR = ["zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", "-Sbinary"]


def run_zbar(files):
    """Per file (one process each, to tell the reads apart); the time is of
    one process over all of them, as qrscan's."""
    got = {}
    for f in files:
        r = subprocess.run(ZBAR + [f], capture_output=True)
        got[f] = [r.stdout] if r.returncode == 0 else []
    t0 = time.monotonic()
    subprocess.run(ZBAR + files, capture_output=True)
    return got, time.monotonic() - t0


def correct(reads, expected):
    return any(any(e == r or (len(r) > len(e) and e in r) for e in expected) for r in reads)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qrscan", required=True)
    ap.add_argument("--qrscan-args", default="")
    ap.add_argument("--zbar", action="store_true")
    ap.add_argument("--out", default="/tmp/newcomer_cases")
    ap.add_argument("--groups", default="default,sizes,screenshots,large,large_anywhere,photos,photos_offcentre")
    a = ap.parse_args()
    cases = make_cases(a.out)
    print("| cases | qrscan %s| ms per picture |%s" % (a.qrscan_args + " " if a.qrscan_args else "",
                                                     " zbarimg | ms per picture |" if a.zbar else ""))
    print("|---|---|---|%s" % ("---|---|" if a.zbar else ""))
    for g in a.groups.split(","):
        files = [p for p, _ in cases[g]]
        exp = dict(cases[g])
        got, wall = run_qrscan(a.qrscan, a.qrscan_args.split(), files)
        n = sum(correct(got[f], exp[f]) for f in files)
        row = "| %s | %d of %d | %.1f |" % (g, n, len(files), 1000 * wall / len(files))
        def short(f):
            return "/".join(f.split("/")[-2:])
        missed = [short(f) for f in files if not correct(got[f], exp[f])]
        if a.zbar:
            zgot, zwall = run_zbar(files)
            zn = sum(correct(zgot[f], exp[f]) for f in files)
            row += " %d of %d | %.1f |" % (zn, len(files), 1000 * zwall / len(files))
            zonly = [short(f) for f in files if correct(zgot[f], exp[f]) and not correct(got[f], exp[f])]
            if zonly:
                print("  %s read by zbar only: %s" % (g, " ".join(zonly)), file=sys.stderr)
        print(row)
        if missed:
            print("  %s missed: %s" % (g, " ".join(missed)), file=sys.stderr)


if __name__ == "__main__":
    main()
