#!/usr/bin/env python3
"""Times orvane_py's Mesher.build_and_mesh on the unit box and its three
middle planes (two triangles each), to compare with the C++ call of the
benchmark BM_MesherBoxScene at the same target.

Usage: orvane_py_timing.py KERNOVA_PY_DIR ORVANE_PY_DIR [TARGET]
The folders hold the built modules (a Release build: build-bench/kernova/python
and build-bench/python after scripts/bench.sh); TARGET is 0.02 by default."""

import os
import sys
import time


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    sys.path[:0] = sys.argv[1:3] + [os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "orvane", "testing")]
    import orvane_py as ov
    import mesher_scenes

    target = float(sys.argv[3]) if len(sys.argv) == 4 else 0.02
    ov.QuarnOrvaneLibrary.initialize()
    # The benchmark's scene, in its order: the faces, then the middle planes.
    box, surfaces = mesher_scenes.box_scene()
    mesher = ov.Mesher(box)
    for surface in surfaces:
        mesher.add_surface(surface)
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
