"""Times a vault handle against kiv.q: python3 handle_calls.py CONFIG EXPR CALLS RSS_CALLS
[WALK_EXPR WALK_CALLS].

kiv.q is called once to bring the index up to date (not counted), then three times (its best is
the figure). Then kiv.open and the handle's first call are timed together, then CALLS repeated
calls, then RSS_CALLS more calls with the resident set size read before and after them, then
WALK_CALLS calls of a second, heavier query over the kept arbor. Prints one JSON object."""

import json
import os
import statistics
import sys
import time

import kiv


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    config, expr, calls, rss_calls = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    kiv.q(expr, config=config)
    q_times = []
    for _ in range(3):
        start = time.perf_counter()
        kiv.q(expr, config=config)
        q_times.append(time.perf_counter() - start)

    start = time.perf_counter()
    v = kiv.open(config)
    result = v.q(expr)
    first = time.perf_counter() - start

    times = []
    for _ in range(max(1, calls)):
        start = time.perf_counter()
        result = v.q(expr)
        times.append(time.perf_counter() - start)

    rss_before = rss_bytes()
    for _ in range(rss_calls):
        v.q(expr)
    rss_after = rss_bytes()

    walk = []
    if len(sys.argv) > 6:
        for _ in range(max(1, int(sys.argv[6]))):
            start = time.perf_counter()
            v.q(sys.argv[5])
            walk.append(time.perf_counter() - start)
    print(json.dumps({"walk_median_seconds": statistics.median(walk) if walk else None,"q_seconds": min(q_times), "first_seconds": first,
                      "best_seconds": min(times), "median_seconds": statistics.median(times),
                      "calls": len(times), "result": result, "rss_calls": rss_calls,
                      "rss_before_bytes": rss_before, "rss_after_bytes": rss_after}, default=str))


if __name__ == "__main__":
    main()
