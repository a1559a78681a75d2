"""The study of bench/study (10,000 receptors x 50 links x 72 conditions by
default) through the Python package, side by side with the C++ study
benchmark, then on local Dask clusters of 1, 2 and 4 single-threaded worker
processes: times, speed-ups, the client's peak memory, and a check that
every run gives the same bits.  Not a test; run it by hand:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/study_bench.py \\
        --cxx build/default/bench/study/vornel_study_bench [receptors links conditions]
"""

import argparse
import math
import os
import re
import subprocess
import sys
import threading
import time
import tracemalloc

import numpy as np


def bench_scenario(receptors, links, conditions):
    """The network, receptor grid and sweep of bench/study/study_bench.cpp, as a scenario."""
    import vornel
    road_links = []
    for i in range(links):
        angle = 0.7 * i
        cx = -800 + 1600.0 * ((i * 37) % links) / links
        cy = -800 + 1600.0 * ((i * 61) % links) / links
        road_links.append({"x1": cx - 300 * math.cos(angle), "y1": cy - 300 * math.sin(angle),
                           "x2": cx + 300 * math.cos(angle), "y2": cy + 300 * math.sin(angle),
                           "width": 20 + i % 3 * 5, "height": -4.0 if i % 7 == 0 else 0.0,
                           "type": 1 + i % 4, "traffic": 1000 + 100 * (i % 50), "emission_factor": 25})
    side = math.ceil(math.sqrt(receptors))
    points = [{"x": -1000 + 2000.0 * (j % side) / side, "y": -1000 + 2000.0 * (j // side) / side, "z": 1.8}
              for j in range(receptors)]
    weather = [{"wind_bearing": float(np.float32(360.0 * k / conditions)), "wind_speed": 1.5,
                "stability_class": 1 + k % 6, "mixing_height": 800, "averaging_time": 60,
                "surface_roughness": 30} for k in range(conditions)]
    return vornel.Scenario(roads={"link": road_links}, receptors={"point": points},
                           weather={"condition": weather}, output={"points": "none"}, name="benchmark")


class PeakRss:
    """The highest resident size of this process while it is open, sampled every 10 ms."""

    def __init__(self):
        import psutil
        self._process = psutil.Process()
        self.peak = self.start = self._process.memory_info().rss
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def _sample(self):
        while not self._stop.wait(0.01):
            self.peak = max(self.peak, self._process.memory_info().rss)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join()
        self.peak = max(self.peak, self._process.memory_info().rss)


def timed(function):
    start = time.perf_counter()
    value = function()
    return time.perf_counter() - start, value


def cxx_times(cxx, sizes, threads):
    out = subprocess.run([cxx, "--threads", str(threads), *map(str, sizes)], capture_output=True, text=True,
                         check=True).stdout
    one = float(re.search(r"^1 thread:\s+([\d.]+) s", out, re.M)[1])
    many = float(re.search(rf"^{threads} threads:\s+([\d.]+) s", out, re.M)[1])
    return one, many


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sizes", nargs="*", type=int, default=[10000, 50, 72])
    parser.add_argument("--cxx", help="the C++ study benchmark (vornel_study_bench)")
    parser.add_argument("--threads", type=int, default=4, help="threads of the multi-threaded runs (4)")
    parser.add_argument("--workers", type=int, nargs="*", default=[1, 2, 4])
    parser.add_argument("--repetitions", type=int, default=3, help="runs of each, the fastest kept (3)")
    args = parser.parse_args()
    from distributed import Client, LocalCluster

    receptors, links, conditions = args.sizes
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    print(f"study: {receptors} receptors x {links} links x {conditions} conditions; processor: {cpu}, "
          f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    s = bench_scenario(receptors, links, conditions).check()
    result_bytes = receptors * conditions * 4

    # Side by side, alternating, the fastest of each: the machine's load drifts.
    c1 = cn = p1 = pn = math.inf
    for _ in range(args.repetitions):
        if args.cxx:
            c1, cn = (min(a, b) for a, b in zip((c1, cn), cxx_times(args.cxx, args.sizes, args.threads)))
        t, local = timed(lambda: s.run(threads=1, progress=False))
        p1 = min(p1, t)
        pn = min(pn, timed(lambda: s.run(threads=args.threads, progress=False))[0])
    if args.cxx:
        print(f"1 thread:   C++ {c1:7.2f} s  Python {p1:7.2f} s  Python / C++ {p1 / c1:5.3f}")
        print(f"{args.threads} threads:  C++ {cn:7.2f} s  Python {pn:7.2f} s  Python / C++ {pn / cn:5.3f}")
    else:
        print(f"Python: 1 thread {p1:.2f} s, {args.threads} threads {pn:.2f} s")

    print(f"Dask, local cluster of single-threaded worker processes (result {result_bytes / 1e6:.1f} MB):")
    print("  workers  tasks   time s  speed-up  / workers  client peak: Python MB  RSS MB  same bits")
    base = None
    for n in args.workers:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address="127.0.0.1:0") as cluster, Client(cluster) as client:
            s.run(client=client, progress=False, receptor_block=max(1, receptors // 8),
                  condition_block=conditions)  # the workers' first import and the scenario's first send
            tasks = []
            counter = lambda done, total: tasks.append(total)
            t = math.inf
            for _ in range(args.repetitions):
                tracemalloc.start()
                with PeakRss() as rss:
                    one, there = timed(lambda: s.run(client=client, progress=counter))
                _, python_peak = tracemalloc.get_traced_memory()
                tracemalloc.stop()
                t = min(t, one)
            base = base or t
            same = np.array_equal(there.concentration.view(np.uint32), local.concentration.view(np.uint32))
            print(f"  {n:7d}  {tasks[-1]:5d}  {t:7.2f}  {base / t:8.2f}  {base / t / n:9.2f}  "
                  f"{python_peak / 1e6:21.1f}  {(rss.peak - rss.start) / 1e6:6.1f}  {'yes' if same else 'NO'}")
    print(f"  (speed-up against 1 worker; 1 worker against the 1-thread local run: {p1 / base:.2f})")


if __name__ == "__main__":
    sys.exit(main())
