#!/usr/bin/env python3
"""Times kernova_py.triangulated_surface3d on a surface of about a million
triangles given as Python lists (a grid of squares cut in two).

Usage: kernova_py_timing.py MODULE_DIR [TRIANGLES]
MODULE_DIR holds the built kernova_py module (a Release build:
build-bench/kernova/python after scripts/bench.sh)."""

import sys
import time


def grid_lists(nb_triangles):
    side = max(1, int((nb_triangles / 2) ** 0.5))
    points = [[float(i), float(j), 0.001 * ((i * j) % 7)]
              for j in range(side + 1) for i in range(side + 1)]
    triangles = []
    for j in range(side):
        for i in range(side):
            v = j * (side + 1) + i
            triangles.append([v, v + 1, v + side + 2])
            triangles.append([v, v + side + 2, v + side + 1])
    return points, triangles


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.path.insert(0, sys.argv[1])
    import kernova_py

    points, triangles = grid_lists(int(sys.argv[2]) if len(sys.argv) == 3
                                   else 1_000_000)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        surface = kernova_py.triangulated_surface3d(points, triangles)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        del surface
    print(f"triangulated_surface3d: {len(triangles)} triangles, "
          f"{len(points)} points from lists: {best:.3f} s (best of 3)")


if __name__ == "__main__":
    main()
