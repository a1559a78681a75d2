"""The grid's NetCDF file as xarray reads it: dimensions, coordinates, the
coordinate system and the summary table's numbers, bit for bit."""

import csv
import subprocess

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
pytest.importorskip("netCDF4")

SCENARIO = """
name = "xarray grid"
crs = "EPSG:32633"
[roads]
height = 0
type = 1
[[roads.link]]
x1 = 390000
y1 = 5819000
x2 = 390000
y2 = 5821000
width = 20
traffic = 5000
emission_factor = 20
[receptors]
grid = { x_min = 390010, x_max = 390070, y_min = 5819950, y_max = 5820000, spacing = 10 }
[[receptors.point]]
x = 389990
y = 5820000
[weather]
wind_speed = 1
stability_class = "D"
mixing_height = 1000
averaging_time = 60
surface_roughness = 50
sweep = { from = 240, to = 300, step = 30 }
[output]
points = "none"
background = 1.5
"""


def test_netcdf_holds_the_summary_numbers_on_the_grid(tmp_path, vornel_cli):
    (tmp_path / "s.toml").write_text(SCENARIO)
    subprocess.run([vornel_cli, "run", "-q", tmp_path / "s.toml", "-o", tmp_path / "out"], check=True, timeout=60)
    with open(tmp_path / "out" / "summary.csv") as f:
        rows = [r for r in csv.DictReader(f) if r["name"].startswith("G")]
    with xr.open_dataset(tmp_path / "out" / "grid.nc") as d:
        total = d["total"]
        assert total.dims == ("statistic", "y", "x")
        assert list(d["statistic_name"].values) == ["max", "mean"]
        assert d["statistic_name"].attrs["comment"].splitlines()[0] == \
            "max: highest total over 3 weather conditions"
        assert d.attrs["Conventions"] == "CF-1.8"
        assert total.attrs["units"] == "ug m-3"
        assert d.attrs["background_ug_m3"] == 1.5
        assert "crs_wkt" in d[total.attrs["grid_mapping"]].attrs
        assert d.sizes["x"] == 7 and d.sizes["y"] == 6
        for r in rows:
            x, y = float(r["x"]), float(r["y"])
            cell = total.sel(x=x, y=y)  # exact coordinates: the cell centres are the receptors
            highest = np.float64(np.float32(r["max_total_ug_m3"]))
            mean = np.float64(r["mean_total_ug_m3"])
            assert cell.values[0].view(np.uint64) == highest.view(np.uint64)
            assert cell.values[1].view(np.uint64) == mean.view(np.uint64)
        assert len(rows) == 42
