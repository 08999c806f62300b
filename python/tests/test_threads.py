"""Readers in threads: each thread its own reader (ivs_qr.read), and one reader shared."""
import threading

import numpy as np
import pytest

import ivs_qr
from conftest import aligned_frame, paste, symbol


def run_threads(n, work):
    errors, results = [], [None] * n

    def body(k):
        try:
            results[k] = work(k)
        except Exception as e:  # reported by the assertion below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not errors, errors
    assert not any(t.is_alive() for t in threads)
    return results


def test_threads_with_their_own_readers():
    pictures = [symbol(f"thread {k}", module=3 + k % 3) for k in range(8)]
    frames = [paste(aligned_frame(1280, 720), p, 500, 200) for p in pictures]

    def work(k):
        seen = set()
        for i in range(12):
            image, search = (pictures[k], "picture") if i % 2 else (frames[k], "frame")
            seen.update(r.text for r in ivs_qr.read(image, search=search))
        return seen

    assert run_threads(8, work) == [{f"thread {k}"} for k in range(8)]


def test_one_reader_shared_by_threads():
    pictures = [symbol(f"shared {k}", module=4) for k in range(6)]
    shared = ivs_qr.Reader()

    def work(k):
        return [shared.read(pictures[(k + i) % 6])[0].text for i in range(10)]

    results = run_threads(6, work)
    for k, texts in enumerate(results):
        assert texts == [f"shared {(k + i) % 6}" for i in range(10)]


def test_close_while_another_thread_reads():
    r = ivs_qr.Reader()
    noise = np.random.default_rng(3).integers(0, 256, (720, 1280), dtype=np.uint8)
    first = threading.Event()
    outcomes = []

    def reader_thread():
        for _ in range(100_000):
            try:
                r.read(noise, search="frame")
                outcomes.append("read")
                first.set()
            except ValueError:
                outcomes.append("closed")
                return

    t = threading.Thread(target=reader_thread)
    t.start()
    assert first.wait(60)
    r.close()
    t.join(60)
    assert outcomes[0] == "read" and outcomes[-1] == "closed" and outcomes.count("closed") == 1


@pytest.mark.skipif("scan" not in ivs_qr.MODES, reason="library built without the robust mode")
def test_scan_threads_read_in_parallel_beside_the_entry_points():
    """Scan-mode readers take no process-wide lock: threads scanning frames of
    several symbols, beside a thread in the exact mode, each read their own."""
    frames = []
    for k in range(4):
        f = aligned_frame(1920, 1080)
        for j, x in enumerate((100, 800, 1500)):
            paste(f, symbol(f"scan {k}.{j}", module=4 + j), x, 200 + 100 * k)
        frames.append(f)
    exact_frame = paste(aligned_frame(1280, 720), symbol("exact beside", module=4), 600, 300)

    def work(k):
        if k == 4:
            r = ivs_qr.Reader(mode="exact", search="frame")
            return {x.text for i in range(10) for x in r.read(exact_frame)}
        r = ivs_qr.Reader(mode="scan")
        seen = set()
        for i in range(10):
            got = r.read(frames[(k + i) % 4])
            assert len(got) == 3 and all(x.mode == "scan" for x in got)
            seen.update(x.text for x in got)
        return seen

    every = {f"scan {k}.{j}" for k in range(4) for j in range(3)}
    assert run_threads(5, work) == [every] * 4 + [{"exact beside"}]
