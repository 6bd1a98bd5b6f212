"""Times warm kiv.q calls in this process: python3 q_warm.py CONFIG EXPR CALLS.

The first call brings the index up to date and is not counted. Prints one JSON object with the
best and median seconds per call, the result of the last call, and the peak RSS of the
process before the first call and after the last."""

import json
import resource
import statistics
import sys
import time

import kiv


def main():
    config, expr, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
    base_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result = kiv.q(expr, config=config)
    times = []
    for _ in range(max(1, calls)):
        start = time.perf_counter()
        result = kiv.q(expr, config=config)
        times.append(time.perf_counter() - start)
    print(json.dumps({"best_seconds": min(times), "median_seconds": statistics.median(times),
                      "calls": len(times), "result": result,
                      "peak_rss_bytes": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024,
                      "base_rss_bytes": base_kib * 1024}, default=str))


if __name__ == "__main__":
    main()
