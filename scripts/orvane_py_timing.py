#!/usr/bin/env python3
"""Times orvane_py's Mesher.build_and_mesh on the unit box and its three
middle planes (two triangles each), to compare with the C++ call of the
benchmark BM_MesherBoxScene at the same target.

Usage: orvane_py_timing.py KERNOVA_PY_DIR ORVANE_PY_DIR [TARGET]
The folders hold the built modules (a Release build: build-bench/kernova/python
and build-bench/python after scripts/bench.sh); TARGET is 0.02 by default."""

import sys
import time


def square(kn, axis, level):
    points = []
    for u, v in ((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)):
        xyz = [0.0, 0.0, 0.0]
        xyz[axis] = level
        xyz[(axis + 1) % 3] = u
        xyz[(axis + 2) % 3] = v
        points.append(xyz)
    return kn.triangulated_surface3d(points, [[0, 1, 2], [0, 2, 3]])


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    sys.path[:0] = sys.argv[1:3]
    import kernova_py as kn
    import orvane_py as ov

    target = float(sys.argv[3]) if len(sys.argv) == 4 else 0.02
    ov.QuarnOrvaneLibrary.initialize()
    box = kn.BoundingBox3D()
    box.add_point(kn.Point3D([-0.1, -0.1, -0.1]))
    box.add_point(kn.Point3D([1.1, 1.1, 1.1]))
    mesher = ov.Mesher(box)
    # The order of the benchmark's scene: the faces, then the middle planes.
    for axis in range(3):
        mesher.add_surface(square(kn, axis, 0.0))
        mesher.add_surface(square(kn, axis, 1.0))
    for axis in range(3):
        mesher.add_surface(square(kn, axis, 0.5))
    options = ov.MesherOptions(target)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        model, mapping = mesher.build_and_mesh(options)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        del model, mapping
    print(f"Mesher.build_and_mesh at {target}: {best:.3f} s (best of 3)")


if __name__ == "__main__":
    main()
