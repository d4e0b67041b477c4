"""Tests of the kernova_py module: building and reading meshes, files,
identifiers and the translation of the library's exceptions."""

import gc
import os
import re

import pytest

import kernova_py as kn

# Two triangles forming the unit square, sharing the edge 0-2.
SQUARE_POINTS = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0, 1, 0]]
SQUARE_TRIANGLES = [[0, 1, 2], [0, 2, 3]]


def fixture_file(name):
    return os.path.join(os.environ["KERNOVA_PY_FIXTURES"], name)


def surface_content(surface):
    points = [[surface.point(v).value(a) for a in range(3)]
              for v in range(surface.nb_vertices())]
    triangles = [surface.polygon_vertices(p)
                 for p in range(surface.nb_polygons())]
    return points, triangles


def test_module_is_documented_and_initialised():
    assert kn.__doc__ == "Kernova base library Python binding"
    # Creating a mesh needs the mesh module's registrations.
    assert kn.TriangulatedSurface3D.create().nb_vertices() == 0


def test_surface_from_lists_reads_back():
    surface = kn.triangulated_surface3d(SQUARE_POINTS, SQUARE_TRIANGLES)
    assert isinstance(surface, kn.TriangulatedSurface3D)
    assert isinstance(surface, kn.SurfaceMesh3D)
    assert surface_content(surface) == (
        [[float(c) for c in p] for p in SQUARE_POINTS], SQUARE_TRIANGLES)
    # Edge e runs from local vertex e to e + 1: edge 2 of triangle 0 is 2-0.
    assert [surface.polygon_adjacent(0, e) for e in range(3)] == [
        None, None, 1]
    assert [surface.polygon_adjacent(1, e) for e in range(3)] == [
        0, None, None]
    assert surface.impl_name()
    assert surface.name() == surface.id().string()


def test_surface_from_tuples_and_empty_lists():
    surface = kn.triangulated_surface3d(
        tuple(tuple(p) for p in SQUARE_POINTS), [(0, 1, 2)])
    assert (surface.nb_vertices(), surface.nb_polygons()) == (4, 1)
    empty = kn.triangulated_surface3d([], [])
    assert (empty.nb_vertices(), empty.nb_polygons()) == (0, 0)


def test_builder_keeps_its_surface_alive():
    surface = kn.TriangulatedSurface3D.create()
    builder = kn.TriangulatedSurfaceBuilder3D.create(surface)
    del surface
    gc.collect()
    for point in SQUARE_POINTS:
        builder.create_point(kn.Point3D(point))
    assert [builder.create_triangle(t) for t in SQUARE_TRIANGLES] == [0, 1]
    builder.compute_polygon_adjacencies()


def test_builder_sets_name_id_and_adjacency():
    surface = kn.TriangulatedSurface3D.create()
    builder = kn.TriangulatedSurfaceBuilder3D.create(surface)
    for point in SQUARE_POINTS:
        builder.create_point(kn.Point3D(point))
    for triangle in SQUARE_TRIANGLES:
        builder.create_triangle(triangle)
    builder.compute_polygon_adjacencies()
    builder.set_polygon_adjacent(0, 2, None)
    identifier = kn.uuid()
    builder.set_id(identifier)
    builder.set_name("square")
    assert surface.polygon_adjacent(0, 2) is None
    assert surface.polygon_adjacent(1, 0) == 0
    assert surface.id() == identifier
    assert surface.name() == "square"


def test_surface_file_round_trip(tmp_path):
    surface = kn.triangulated_surface3d(SQUARE_POINTS, SQUARE_TRIANGLES)
    kn.TriangulatedSurfaceBuilder3D.create(surface).set_name("square")
    filename = str(tmp_path / "square.kn_tsurf")
    kn.save_triangulated_surface3d(surface, filename)
    loaded = kn.load_triangulated_surface3d(filename)
    assert isinstance(loaded, kn.TriangulatedSurface3D)
    assert surface_content(loaded) == surface_content(surface)
    assert loaded.polygon_adjacent(0, 2) == 1
    assert (loaded.id(), loaded.name()) == (surface.id(), "square")


def check_cube(model):
    assert (model.nb_corners(), model.nb_lines(), model.nb_surfaces(),
            model.nb_blocks()) == (8, 12, 6, 1)
    assert model.nb_unique_vertices() == 8
    box = model.bounding_box()
    assert box.min() == kn.Point3D([0, 0, 0])
    assert box.max() == kn.Point3D([1, 1, 1])
    corners = model.corners()
    assert len(corners) == 8
    assert all(isinstance(c, kn.Corner3D) for c in corners)
    corner = model.corner(corners[3].id())
    assert corner.id() == corners[3].id()
    # Corner i is at (i & 1, (i >> 1) & 1, i >> 2) and is unique vertex i.
    assert corner.mesh().point(0) == kn.Point3D([1, 1, 0])
    assert model.unique_vertex(corner.component_id(), 0) == 3
    assert model.unique_vertex(corner.component_id(), 5) is None
    assert len(model.incidences(corner)) == 3
    line = model.lines()[0]
    assert [c.id() for c in model.boundaries(line)] == [
        corners[0].id(), corners[1].id()]
    assert line.mesh().nb_edges() == 1
    assert len(model.incidences(line)) == 2
    surface = model.surfaces()[0]
    assert len(model.boundaries(surface)) == 4
    assert surface.mesh().nb_polygons() == 2
    assert [b.id() for b in model.incidences(surface)] == [
        model.blocks()[0].id()]
    block = model.block(model.blocks()[0].id())
    assert len(model.boundaries(block)) == 6
    assert block.mesh().nb_polyhedra() == 6
    assert block.component_id().type().get() == "Block"


def test_brep_file_round_trip(tmp_path):
    model = kn.load_brep(fixture_file("cube.kn_brep"))
    check_cube(model)
    filename = str(tmp_path / "cube.kn_brep")
    kn.save_brep(model, filename)
    loaded = kn.load_brep(filename)
    check_cube(loaded)
    assert loaded.id() == model.id()
    assert [s.id() for s in loaded.surfaces()] == [
        s.id() for s in model.surfaces()]
    assert kn.BRep().nb_corners() == 0


def test_components_and_meshes_keep_their_model_alive():
    model = kn.load_brep(fixture_file("cube.kn_brep"))
    surfaces = model.surfaces()
    mesh = model.blocks()[0].mesh()
    del model
    gc.collect()
    assert [s.mesh().nb_vertices() for s in surfaces] == [4] * 6
    assert len(mesh.polyhedron_vertices(0)) == 4


def test_bad_index_raises_index_error():
    surface = kn.triangulated_surface3d(SQUARE_POINTS, SQUARE_TRIANGLES)
    model = kn.load_brep(fixture_file("cube.kn_brep"))
    calls = [
        lambda: surface.point(4),
        lambda: surface.point(-1),
        lambda: surface.polygon_vertices(2),
        lambda: surface.polygon_adjacent(0, 3),
        lambda: kn.Point3D([0, 0, 0]).value(3),
        # A look-up that requires its entry.
        lambda: model.corner(kn.uuid()),
        lambda: model.lines()[0].mesh().edge_vertices(1),
        lambda: model.blocks()[0].mesh().polyhedron_vertices(6),
        lambda: kn.triangulated_surface3d(SQUARE_POINTS, [[0, 1, 4]]),
    ]
    for call in calls:
        with pytest.raises(IndexError):
            call()


@pytest.mark.parametrize("points, triangles, error", [
    ([[0, 0]], [], ValueError),
    (SQUARE_POINTS, [[0, 1]], ValueError),
    ([[0, 0, "x"]], [], TypeError),
    (SQUARE_POINTS, [[0, 1, 2.5]], TypeError),
    (SQUARE_POINTS, 3, TypeError),
    ([[0, 0, float("nan")]], [], RuntimeError),
])
def test_malformed_lists_are_refused(points, triangles, error):
    with pytest.raises(error):
        kn.triangulated_surface3d(points, triangles)


def test_library_errors_raise_runtime_error_with_message(tmp_path):
    missing = str(tmp_path / "missing.kn_brep")
    with pytest.raises(RuntimeError, match="Cannot open file: " +
                       re.escape(missing)):
        kn.load_brep(missing)
    corrupt = tmp_path / "corrupt.kn_tsurf"
    corrupt.write_bytes(b"not a kernova file")
    with pytest.raises(RuntimeError, match="Cannot load " +
                       re.escape(str(corrupt))):
        kn.load_triangulated_surface3d(str(corrupt))
    builder = kn.TriangulatedSurfaceBuilder3D.create(
        kn.TriangulatedSurface3D.create())
    with pytest.raises(RuntimeError, match="create_polygon"):
        builder.create_triangle([0, 1, 2])
    with pytest.raises(RuntimeError):
        kn.uuid("not a uuid")


def test_paths_with_a_nul_byte_are_refused(tmp_path):
    surface = kn.triangulated_surface3d(SQUARE_POINTS, SQUARE_TRIANGLES)
    model = kn.load_brep(fixture_file("cube.kn_brep"))
    base = str(tmp_path / "a")
    calls = [
        lambda: kn.save_triangulated_surface3d(surface, base + "\0b.kn_tsurf"),
        lambda: kn.load_triangulated_surface3d(base + "\0b.kn_tsurf"),
        lambda: kn.save_brep(model, base + "\0b.kn_brep"),
        lambda: kn.load_brep(base + "\0b.kn_brep"),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="embedded null byte"):
            call()
    # Nothing written under the truncated name.
    assert os.listdir(tmp_path) == []


def test_uuid_round_trip_and_hashing():
    first, second = kn.uuid(), kn.uuid()
    assert first != second
    text = first.string()
    assert re.fullmatch(r"[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}", text)
    assert str(first) == text
    copy = kn.uuid(text)
    assert copy == first
    assert kn.uuid(text.upper()) == first
    assert hash(copy) == hash(first)
    table = {first: "first", second: "second"}
    assert table[copy] == "first"
    assert len({first, copy, second}) == 2
    assert first != text


def test_component_type_equality_and_hashing():
    surface = kn.ComponentType("Surface")
    assert surface.get() == "Surface"
    assert surface == kn.ComponentType("Surface")
    assert surface != kn.ComponentType("Line")
    assert len({surface, kn.ComponentType("Surface")}) == 1


def test_points_vectors_and_boxes():
    point = kn.Point3D([1, 2.5, -3])
    assert [point.value(a) for a in range(3)] == [1, 2.5, -3]
    assert point.string() == "1 2.5 -3"
    assert kn.Point2D([1, 2]).value(1) == 2
    x, y = kn.Vector3D([1, 0, 0]), kn.Vector3D([0, 2, 0])
    assert x.dot(y) == 0 and y.length() == 2
    assert x.cross(y) == kn.Point3D([0, 0, 2])
    box = kn.BoundingBox3D()
    box.add_point(kn.Point3D([0, 0, 0]))
    other = kn.BoundingBox3D()
    other.add_point(kn.Point3D([2, 1, 1]))
    box.add_box(other)
    assert box.contains(kn.Point3D([2, 1, 0.5]))
    assert not box.contains(kn.Point3D([2, 1, 1.5]))
    with pytest.raises(TypeError):
        kn.Point3D([1, 2])
