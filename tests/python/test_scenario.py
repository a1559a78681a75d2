"""Scenarios through the Python package: built from GeoDataFrames against
the same scenario file, the problems of bad inputs, results as frames and
grids, and write() against `vornel run`."""

import filecmp
import os
import pathlib
import shutil
import subprocess
import sys

import geopandas as gpd
import numpy as np
import pandas as pd
import pytest

import vornel
from conftest import DATA, bits

EXAMPLES = DATA.parent.parent / "examples"
# A GeoPackage records when it was written: the same date for both writers.
os.environ["OGR_CURRENT_DATE"] = "2000-01-01T00:00:00.000Z"


def network_from_frames(**changes):
    """tests/data/network.toml, built from frames."""
    sections = dict(
        roads={"file": gpd.read_file(DATA / "network.geojson"), "fields": {"emission_factor": "ef"}},
        receptors=gpd.read_file(DATA / "receptors.geojson"),
        weather={"file": pd.read_csv(DATA / "hourly.csv"), "averaging_time": 60, "surface_roughness": 10},
        output={"link_contributions": True}, name="network")
    sections.update(changes)
    return vornel.Scenario(**sections)


def series_from_frames():
    """examples/series/series.toml, built from frames and keyword arguments."""
    folder = EXAMPLES / "series"
    return vornel.Scenario(
        roads=gpd.read_file(folder / "roads.geojson"),
        receptors={"z": 1.8, "transects": {"distances": [10, 30, 60]}},
        weather={"file": pd.read_csv(folder / "weather.csv"), "averaging_time": 60, "surface_roughness": 50},
        traffic={"file": pd.read_csv(folder / "traffic.csv"), "road_column": "road", "road_field": "id"},
        profile={"hour_of_day": [0.3, 0.2, 0.2, 0.2, 0.3, 0.6, 1.2, 1.8, 1.9, 1.4, 1.1, 1.1,
                                 1.2, 1.2, 1.2, 1.3, 1.5, 1.8, 1.7, 1.2, 0.9, 0.7, 0.5, 0.4],
                 "day_of_week": [1.0, 1.0, 1.0, 1.0, 1.05, 0.8, 0.6], "applies_to": "traffic"},
        statistics={"top": 5}, output={"points": "geojson"},
        name="Time-series example: a junction over three days")


def test_a_scenario_from_frames_is_the_scenario_from_its_file():
    from_file = vornel.Scenario.load(DATA / "network.toml").run(progress=False)
    from_frames = network_from_frames().run(progress=False)
    assert bits(from_frames.concentration).tolist() == bits(from_file.concentration).tolist()
    assert bits(from_frames.link_contribution).tolist() == bits(from_file.link_contribution).tolist()
    pd.testing.assert_frame_equal(from_frames.concentrations, from_file.concentrations)
    assert from_frames.summary.crs == from_file.summary.crs == "EPSG:32633"

    series_file = vornel.Scenario.load(EXAMPLES / "series" / "series.toml").run(progress=False)
    series_frames = series_from_frames().run(progress=False)
    pd.testing.assert_frame_equal(series_frames.statistics, series_file.statistics, check_exact=True)
    assert series_frames.counts == series_file.counts


def test_results_are_reported_in_the_crs_of_the_receptors():
    receptors = gpd.read_file(DATA / "receptors.geojson").to_crs("EPSG:4326")
    results = network_from_frames(receptors=receptors).run(progress=False)
    summary = results.summary
    assert summary.crs == "EPSG:4326"
    assert np.allclose(summary.geometry.x, receptors.geometry.x, rtol=0, atol=1e-9)
    assert np.allclose(summary.geometry.y, receptors.geometry.y, rtol=0, atol=1e-9)


def bad(frame_changes=None, **changes):
    roads = gpd.read_file(DATA / "network.geojson")
    receptors = gpd.read_file(DATA / "receptors.geojson")
    weather = pd.read_csv(DATA / "hourly.csv")
    for frame, row, column, value in frame_changes or []:
        {"roads": roads, "receptors": receptors, "weather": weather}[frame].loc[row, column] = value
    sections = dict(roads={"file": roads, "fields": {"emission_factor": "ef"}}, receptors=receptors,
                    weather={"file": weather, "averaging_time": 60, "surface_roughness": 10})
    sections.update(changes)
    return vornel.Scenario(**sections)


CONDITIONS = pd.DataFrame({"wind_speed": [1.0, 0.0], "wind_bearing": [10, 20], "stability_class": ["D", "D"],
                           "mixing_height": [1000, 1000], "averaging_time": [60, 60],
                           "surface_roughness": [10, 10]})


@pytest.mark.parametrize("scenario, expected", [
    (lambda: bad([("roads", 1, "width", -3.0)]),
     [("roads GeoDataFrame", "row 2", "width", "-3", "must be above 0")]),
    (lambda: bad([("receptors", 0, "z", -1.0)]),
     [("receptors GeoDataFrame", "row 1", "z", "-1", "must be 0 or above (height above ground)")]),
    (lambda: bad([("weather", 1, "wind_bearing", 400), ("weather", 2, "stability_class", "G")]),
     [("weather DataFrame", "row 2", "wind_bearing", "400", "must be from 0 to 360 degrees"),
      ("weather DataFrame", "row 3", "stability_class", '"G"', "must be 1 to 6 or A to F")]),
    (lambda: bad(weather=CONDITIONS),
     [("weather DataFrame", "row 2", "wind_speed", "0",
       "must be at least 0.01 m/s (a lower speed is a calm: give calm_below or minimum_speed in [weather])")]),
    (lambda: bad(statistics={"running_hours": 30}),
     [("keyword arguments", "statistics.running_hours", "running_hours", "30",
       "must be a whole number from 2 to 24")]),
    (lambda: bad(output={"points": "png"}),
     [("keyword arguments", "output.points", "points", '"png"', 'must be "gpkg", "geojson" or "none"')]),
    (lambda: bad(map={"width": 5}),
     [("keyword arguments", "map.width", "width", "5", "must be a whole number of pixels from 320 to 20000")]),
    (lambda: bad(roads="/nonexistent/roads.gpkg"),
     [("keyword arguments", "roads.file", None, None, None)]),
])
def test_every_problem_of_bad_inputs_is_a_record(scenario, expected):
    s = scenario()
    with pytest.raises(vornel.ScenarioError) as raised:
        s.check()
    got = [(p.file, p.place, p.field, p.value, p.allowed) for p in raised.value.problems]
    assert got == expected
    assert list(raised.value.records().columns) == ["file", "place", "field", "value", "allowed", "message"]
    with pytest.raises(vornel.ScenarioError):
        s.run(progress=False)


def test_problems_of_a_scenario_file_are_those_vornel_check_reports(tmp_path, vornel_cli):
    shutil.copy(DATA / "network.geojson", tmp_path)
    (tmp_path / "study.toml").write_text(
        '[roads]\nfile = "network.geojson"\nwidth = -2\n[receptors]\nz = -1\n'
        'point = [{ x = 1, y = 2 }]\n[weather]\nwind_speed = 0\nstability_class = "H"\n'
        'mixing_height = 1000\naveraging_time = 60\nsurface_roughness = 10\nsweep = { from = 0, to = 90, step = 30 }\n')
    cli = subprocess.run([vornel_cli, "check", tmp_path / "study.toml"], capture_output=True, text=True,
                         timeout=60)
    assert cli.returncode == 1
    with pytest.raises(vornel.ScenarioError) as raised:
        vornel.Scenario.load(tmp_path / "study.toml").check()
    lines = [f"error: {p}" for p in raised.value.problems]
    assert len(lines) > 2
    assert cli.stderr.splitlines()[:-1] == lines


def test_a_grid_of_receptors_as_xarray():
    results = vornel.Scenario.load(EXAMPLES / "junction.toml").run(progress=False)
    ds = results.to_xarray()
    assert ds.total_ug_m3.dims == ("condition", "y", "x")
    assert ds.sizes["condition"] == results.concentration.shape[0]
    assert ds.y.values[0] > ds.y.values[-1]  # north first
    table = results.concentrations
    for row in table.sample(50, random_state=1).itertuples():
        cell = ds.total_ug_m3.sel(condition=row.condition, x=row.x, y=row.y).item()
        assert np.float32(cell).view(np.uint32) == np.float32(row.total_ug_m3).view(np.uint32)
    import pyproj
    assert pyproj.CRS.from_wkt(ds.spatial_ref.attrs["crs_wkt"]).to_epsg() == 32633
    rioxarray = pytest.importorskip("rioxarray")
    assert ds.total_ug_m3.rio.crs.to_epsg() == 32633

    with pytest.raises(ValueError, match="no grid of receptors"):
        vornel.Scenario.load(DATA / "network.toml").run(progress=False).to_xarray()
    series = vornel.Scenario.load(EXAMPLES / "series" / "series.toml").run(progress=False)
    with pytest.raises(ValueError, match="no grid of receptors"):
        series.to_xarray()


def test_points_that_form_a_lattice_as_xarray():
    points = [{"x": x, "y": y, "name": f"{x},{y}"} for y in (10.0, 40.0) for x in (30.0, -30.0, 60.0)]
    s = vornel.Scenario(
        roads={"link": [{"x1": 0, "y1": -500, "x2": 0, "y2": 500}], "width": 30, "height": 0, "type": 1,
               "traffic": 7500, "emission_factor": 30},
        receptors={"point": points, "z": 1.8},
        weather={"wind_speed": 1, "stability_class": 4, "mixing_height": 1000, "averaging_time": 60,
                 "surface_roughness": 10, "sweep": {"from": 250, "to": 290, "step": 20}})
    results = s.run(progress=False)
    ds = results.to_xarray()
    assert ds.x.values.tolist() == [-30.0, 30.0, 60.0] and ds.y.values.tolist() == [40.0, 10.0]
    for j, p in enumerate(points):
        cell = ds.concentration_ug_m3.sel(x=p["x"], y=p["y"]).values
        assert bits(cell).tolist() == bits(results.concentration[:, j]).tolist()


def same_files(a, b):
    names = sorted(os.listdir(b))
    assert sorted(os.listdir(a)) == names
    match, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
    assert (mismatch, errors) == ([], [])


@pytest.mark.parametrize("scenario, links, map_file", [
    (EXAMPLES / "junction.toml", False, None),
    (DATA / "network.toml", True, "map.svg"),
    (EXAMPLES / "series" / "series.toml", False, None),
])
def test_write_and_python_m_vornel_write_what_vornel_run_writes(tmp_path, vornel_cli, scenario, links, map_file):
    def options(who):  # --map names a file relative to the current folder
        return (["--links"] if links else []) + (["--map", f"{who}-{map_file}"] if map_file else [])

    subprocess.run([vornel_cli, "run", "-q", scenario, "-o", tmp_path / "cli", *options("cli")], check=True,
                   timeout=120, cwd=tmp_path)
    results = vornel.Scenario.load(scenario).run(progress=False, links=links or None)
    files = results.write(tmp_path / "python", map=map_file and tmp_path / f"python-{map_file}")
    assert sorted(map(os.path.basename, files)) == sorted(os.listdir(tmp_path / "python") +
                                                          ([f"python-{map_file}"] if map_file else []))
    same_files(tmp_path / "python", tmp_path / "cli")
    subprocess.run([sys.executable, "-m", "vornel", "run", "-q", scenario, "-o", tmp_path / "module",
                    *options("module")], check=True, timeout=120, cwd=tmp_path)
    same_files(tmp_path / "module", tmp_path / "cli")
    if map_file:
        for who in ("python", "module"):
            assert filecmp.cmp(tmp_path / f"{who}-{map_file}", tmp_path / f"cli-{map_file}", shallow=False)


def test_python_m_vornel_refuses_a_too_large_link_table_as_vornel_run_does(tmp_path, vornel_cli):
    links = "".join(f"[[roads.link]]\nx1 = {x}\ny1 = -500\nx2 = {x}\ny2 = 500\n" for x in range(0, 400, 20))
    (tmp_path / "big.toml").write_text(
        'name = "big"\n[roads]\nwidth = 20\nheight = 0\ntype = 1\ntraffic = 1000\nemission_factor = 20\n'
        + links + '[receptors]\ngrid = { x_min = -1000, x_max = 990, y_min = -1000, y_max = 990, spacing = 10 }\n'
        '[weather]\nwind_speed = 1\nstability_class = 4\nmixing_height = 1000\naveraging_time = 60\n'
        'surface_roughness = 10\nsweep = { from = 0, to = 350, step = 10 }\n')
    runs = [subprocess.run([*program, "run", "-q", tmp_path / "big.toml", "--links", "-o", tmp_path / "out"],
                           capture_output=True, text=True, timeout=120)
            for program in ([vornel_cli], [sys.executable, "-m", "vornel"])]
    assert [r.returncode for r in runs] == [1, 1]
    assert "give --force" in runs[0].stderr and runs[1].stderr == runs[0].stderr
    assert not (tmp_path / "out").exists()
