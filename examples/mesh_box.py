"""Meshes the unit box and its three middle planes with orvane_py and
prints what it built.

Usage: mesh_box.py [target] [output]
  target  edge length aimed at (default 0.05)
  output  file the model is written to (default: mesh_box.kn_brep beside
          the orvane_py module, in the build folder)
Run with the build's kernova_py and orvane_py on the Python path.
"""

import math
import os
import sys
import time

import kernova_py as kn
import orvane_py as ov

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "orvane", "testing"))
import mesher_scenes  # noqa: E402


def triangle_measures(model, target):
    """Number of triangles, smallest angle in degrees, and share of the
    edges within [0.7, 1.4] x target."""
    nb_triangles = 0
    min_angle = 180.0
    edges = {}
    for surface in model.surfaces():
        mesh = surface.mesh()
        points = [[mesh.point(v).value(c) for c in range(3)]
                  for v in range(mesh.nb_vertices())]
        for p in range(mesh.nb_polygons()):
            vertices = mesh.polygon_vertices(p)
            nb_triangles += 1
            for i in range(3):
                a, b, c = (points[vertices[(i + k) % 3]] for k in range(3))
                ab = [b[k] - a[k] for k in range(3)]
                ac = [c[k] - a[k] for k in range(3)]
                lengths = math.dist(a, b) * math.dist(a, c)
                if lengths > 0:
                    cosine = sum(ab[k] * ac[k] for k in range(3)) / lengths
                    angle = math.degrees(math.acos(max(-1.0, min(1.0, cosine))))
                    min_angle = min(min_angle, angle)
                key = (surface.id().string(),
                       min(vertices[i], vertices[(i + 1) % 3]),
                       max(vertices[i], vertices[(i + 1) % 3]))
                edges[key] = math.dist(a, b)
    within = sum(1 for length in edges.values()
                 if 0.7 * target <= length <= 1.4 * target)
    return nb_triangles, min_angle, within / max(1, len(edges))


def main():
    target = float(sys.argv[1]) if len(sys.argv) > 1 else 0.05
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(ov.__file__)), "mesh_box.kn_brep")

    ov.QuarnOrvaneLibrary.initialize()
    box, surfaces = mesher_scenes.box_scene()
    names = [n for axis in "xyz" for n in (axis + " = 0", axis + " = 1")]
    names += [axis + " = 0.5" for axis in "xyz"]
    inputs = list(zip(names, surfaces))
    mesher = ov.Mesher(box)
    for _, surface in inputs:
        mesher.add_surface(surface)

    start = time.perf_counter()
    model, mapping = mesher.build_and_mesh(ov.MesherOptions(target))
    elapsed = time.perf_counter() - start
    kn.save_brep(model, output)

    nb_triangles, min_angle, share = triangle_measures(model, target)
    print("Meshed the unit box and its middle planes at target %g in %.3f s"
          % (target, elapsed))
    print("%d corners, %d lines, %d surfaces, %d blocks, %d triangles"
          % (model.nb_corners(), model.nb_lines(), model.nb_surfaces(),
             model.nb_blocks(), nb_triangles))
    print("minimum angle %.1f degrees, %.1f%% of the edges within "
          "[0.7, 1.4] x target" % (min_angle, 100.0 * share))
    surfaces = mapping.mapping("Surface")
    for name, surface in inputs:
        print("input surface %s: %d output surfaces"
              % (name, len(surfaces.in2out(surface.id()))))
    print("model written to %s" % output)


if __name__ == "__main__":
    main()
