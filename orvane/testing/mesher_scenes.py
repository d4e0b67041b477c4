"""Scenes of the mesher built from Python (its end-to-end tests, the box
example and the timing script): the same squares of two triangles as
mesher_scenes.h, in the same order."""

import kernova_py as kn


def axis_square(axis, level):
    """The square whose coordinate `axis` is `level` and whose two other
    coordinates run over [0, 1], as two triangles."""
    points = []
    for u, v in ((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)):
        xyz = [0.0, 0.0, 0.0]
        xyz[axis] = level
        xyz[(axis + 1) % 3] = u
        xyz[(axis + 2) % 3] = v
        points.append(xyz)
    return kn.triangulated_surface3d(points, [[0, 1, 2], [0, 2, 3]])


def scene_box():
    """A box slightly larger than the unit box."""
    box = kn.BoundingBox3D()
    box.add_point(kn.Point3D([-0.1, -0.1, -0.1]))
    box.add_point(kn.Point3D([1.1, 1.1, 1.1]))
    return box


def box_scene():
    """The six faces of the unit box, then its middle planes at x, y and
    z = 0.5: 27 corners, 54 lines, 36 surfaces and 8 blocks once conformal,
    each input square in 4 output surfaces."""
    surfaces = []
    for axis in range(3):
        surfaces += [axis_square(axis, 0.0), axis_square(axis, 1.0)]
    surfaces += [axis_square(axis, 0.5) for axis in range(3)]
    return scene_box(), surfaces


def fold_scene():
    """One open sheet folded at a right angle along x: the half at z = 0.3
    and the half at y = 0.7."""
    points = [[0.2, 0.2, 0.3], [0.8, 0.2, 0.3], [0.8, 0.7, 0.3],
              [0.2, 0.7, 0.3], [0.8, 0.7, 0.8], [0.2, 0.7, 0.8]]
    triangles = [[0, 1, 2], [0, 2, 3], [3, 2, 4], [3, 4, 5]]
    return scene_box(), [kn.triangulated_surface3d(points, triangles)]
