"""Tests of the orvane_py module: the mesher run from Python."""

import gc
import os
import re
import subprocess
import sys

import pytest

import kernova_py as kn
import orvane_py as ov

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "orvane", "testing"))
import mesher_scenes  # noqa: E402

TARGET_MESSAGE = ("[Mesher::build_and_mesh] The target edge length should be "
                  "finite and at least 1e-05")


def scene_mesher(scene):
    box, surfaces = scene
    mesher = ov.Mesher(box)
    for surface in surfaces:
        mesher.add_surface(surface)
    return mesher


def test_module_interface():
    assert ov.__doc__ == "Quarn-ORVANE Python binding"
    ov.QuarnOrvaneLibrary.initialize()
    ov.QuarnOrvaneLibrary.initialize()
    with pytest.raises(TypeError):
        ov.QuarnOrvaneLibrary()

    options = ov.MesherOptions(2.5)
    assert (options.sharp_feature_angle,
            options.target_element_edge_length) == (120.0, 2.5)
    assert ov.MesherOptions(2).target_element_edge_length == 2.0
    options.sharp_feature_angle = 45.0
    assert options.sharp_feature_angle == 45.0
    with pytest.raises(TypeError):
        ov.MesherOptions()

    mesher = scene_mesher(mesher_scenes.fold_scene())
    with pytest.raises(TypeError):
        mesher.add_surface(None)
    with pytest.raises(TypeError):
        mesher.build_and_mesh(None)
    with pytest.raises(RuntimeError, match=r"^" + re.escape(TARGET_MESSAGE)):
        mesher.build_and_mesh(ov.MesherOptions(0.0))


def test_used_before_initialize_names_it():
    # Initialisation is once per process: a process of its own.
    script = ("import kernova_py as kn, orvane_py as ov\n"
              "box = kn.BoundingBox3D()\n"
              "box.add_point(kn.Point3D([0, 0, 0]))\n"
              "box.add_point(kn.Point3D([1, 1, 1]))\n"
              "try:\n"
              "    ov.Mesher(box)\n"
              "except RuntimeError as error:\n"
              "    print(error)\n")
    output = subprocess.run([sys.executable, "-c", script], check=True,
                            capture_output=True, text=True).stdout
    assert "QuarnOrvaneLibrary.initialize()" in output


def test_bad_inputs_end_in_exceptions_naming_them():
    ov.QuarnOrvaneLibrary.initialize()
    with pytest.raises(RuntimeError, match=r"^\[Mesher\] The bounding box"):
        ov.Mesher(kn.BoundingBox3D())
    box = kn.BoundingBox3D()
    box.add_point(kn.Point3D([float("nan"), 0, 0]))
    box.add_point(kn.Point3D([1, 1, 1]))
    with pytest.raises(RuntimeError,
                       match="x coordinate is not a number"):
        ov.Mesher(box)
    flat = kn.triangulated_surface3d(
        [[0, 0, 0.5], [0.5, 0.5, 0.5], [1, 1, 0.5]], [[0, 1, 2]])
    with pytest.raises(RuntimeError,
                       match=r"^\[Mesher::add_surface\] Triangle 0 "):
        ov.Mesher(mesher_scenes.scene_box()).add_surface(flat)
    with pytest.raises(RuntimeError, match="finite"):
        kn.triangulated_surface3d(
            [[0, 0, float("nan")], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]])
    with pytest.raises(IndexError, match="out of range"):
        kn.triangulated_surface3d(
            [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 3]])
    mesher = scene_mesher(mesher_scenes.fold_scene())
    with pytest.raises(RuntimeError, match=r"^" + re.escape(TARGET_MESSAGE)):
        mesher.build_and_mesh(ov.MesherOptions(float("nan")))


def surface_area(mesh):
    area = 0.0
    for p in range(mesh.nb_polygons()):
        a, b, c = ([mesh.point(v).value(k) for k in range(3)]
                   for v in mesh.polygon_vertices(p))
        u = [b[k] - a[k] for k in range(3)]
        w = [c[k] - a[k] for k in range(3)]
        cross = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                 u[0] * w[1] - u[1] * w[0]]
        area += 0.5 * sum(x * x for x in cross) ** 0.5
    return area


def test_box_scene_from_python():
    ov.QuarnOrvaneLibrary.initialize()
    scene = mesher_scenes.box_scene()
    mesher = scene_mesher(scene)
    result = mesher.build_and_mesh(ov.MesherOptions(0.25))
    assert isinstance(result, tuple)
    model, mapping = result
    assert isinstance(model, kn.BRep)
    assert isinstance(mapping, kn.ModelGenericMapping)
    del mesher, result
    gc.collect()
    assert (model.nb_corners(), model.nb_lines(), model.nb_surfaces(),
            model.nb_blocks()) == (27, 54, 36, 8)
    surfaces = mapping.mapping("Surface")
    with pytest.raises(IndexError, match="component type Nothing"):
        mapping.mapping("Nothing")
    never_added = kn.triangulated_surface3d(
        [[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]]).id()
    with pytest.raises(IndexError, match=re.escape(never_added.string())):
        surfaces.in2out(never_added)
    with pytest.raises(IndexError, match=re.escape(never_added.string())):
        surfaces.out2in(never_added)
    for surface in scene[1]:
        outputs = surfaces.in2out(surface.id())
        assert len(outputs) == 4
        area = sum(surface_area(model.surface(o).mesh()) for o in outputs)
        assert area == pytest.approx(1.0, abs=1e-9)


def test_sharp_feature_angle_reaches_the_next_call():
    ov.QuarnOrvaneLibrary.initialize()
    mesher = scene_mesher(mesher_scenes.fold_scene())
    options = ov.MesherOptions(0.25)
    model, _ = mesher.build_and_mesh(options)
    assert model.nb_surfaces() == 2
    options.sharp_feature_angle = 45.0
    model, _ = mesher.build_and_mesh(options)
    assert model.nb_surfaces() == 1
    options.sharp_feature_angle = float("nan")
    with pytest.raises(RuntimeError,
                       match=r"^\[add_sharp_features\] The sharp-feature angle"):
        mesher.build_and_mesh(options)
