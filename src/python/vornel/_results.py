"""The results of a study: pandas, GeoPandas and xarray views, and the
outputs `vornel run` writes."""

import contextlib
import os

import numpy as np

from . import _vornel


@contextlib.contextmanager
def progress_bar(show, unit):
    """A tqdm bar (terminal or Jupyter) fed by the study layer's (done,
    total) calls; `show` itself when it is a callable; None when false."""
    if not show:
        yield None
        return
    if callable(show):
        yield show
        return
    from tqdm.auto import tqdm
    bar = tqdm(unit=unit, total=None, leave=False)

    def update(done, total):
        if bar.total != total:
            bar.total = total
        bar.update(done - bar.n)

    try:
        yield update
    finally:
        bar.close()


def _lattice_of(core, grid):
    """(x values, y values from north to south, receptor of each cell as a
    (y, x) array, CRS WKT): the scenario's grid number `grid`, or, for a
    scenario without grids, the lattice all its receptors form, each point
    once; None when they form none."""
    grids = core.grids
    if grids:
        g = grids[grid or 0]
        ix, iy = np.arange(g["nx"]), np.arange(g["ny"])
        xs = g["x_min"] + ix.astype(np.float64) * g["spacing"]
        ys = g["y_min"] + iy.astype(np.float64) * g["spacing"]
        cells = g["first"] + iy[:, None] * g["nx"] + ix[None, :]
        return xs, ys[::-1], cells[::-1], g["crs"]
    if grid:
        raise IndexError(f"the scenario has no grid {grid}")
    x, y = core.receptor_out_x, core.receptor_out_y
    xs, ix = np.unique(x, return_inverse=True)
    ys, iy = np.unique(y, return_inverse=True)
    if xs.size * ys.size != x.size or x.size == 0:
        return None
    cells = np.full((ys.size, xs.size), -1)
    cells[ys.size - 1 - iy, ix] = np.arange(x.size)
    if (cells < 0).any():
        return None
    return xs, ys[::-1], cells, core.output_crs


def _values(column):
    """A statistic's values, NaN for the receptors without one."""
    return np.where(column["exists"], column["value"], np.nan)


class _Results:
    def __init__(self, scenario):
        self.scenario = scenario
        core = scenario._core
        self._core = core
        self._receptor_frame = None

    def _receptors(self):
        import pandas as pd
        core = self._core
        if self._receptor_frame is None:
            self._receptor_frame = pd.DataFrame({
                "receptor": np.arange(1, core.receptor_count + 1), "name": core.receptor_names,
                "x": core.receptor_out_x, "y": core.receptor_out_y, "z": core.receptor_z})
        return self._receptor_frame

    def _points(self, frame):
        import geopandas
        return geopandas.GeoDataFrame(
            frame, geometry=geopandas.points_from_xy(frame["x"], frame["y"]), crs=self.scenario.crs)

    def _lattice(self, values, dim, labels, grid):
        """`values` (dim, receptor) on a grid of receptors as an xarray Dataset."""
        import xarray as xr
        core = self._core
        lattice = _lattice_of(core, grid)
        if lattice is None:
            raise ValueError("the scenario has no grid of receptors, and its receptors do not form one "
                             "(every pairing of a set of x and a set of y values, each once)")
        xs, ys, cells, wkt = lattice
        data_vars = {var: ((dim, "y", "x"), v[:, cells], {"units": "ug/m3", "grid_mapping": "spatial_ref"})
                     for var, v in values.items()}
        ds = xr.Dataset(data_vars, coords={dim: labels, "y": ys, "x": xs},
                        attrs={"title": core.name, "source": "vornel"})
        ds.coords["spatial_ref"] = ((), 0, {"crs_wkt": wkt, "spatial_ref": wkt} if wkt else {})
        return ds

    def _write(self, write, folder, map, links=False):
        core = self._core.copy()
        core.link_contributions = links
        if folder is not None:
            core.output_directory = os.fspath(folder)
        files, errors = write(core, os.fspath(map or ""))
        if errors:
            from ._scenario import OutputError, _problem
            raise OutputError([_problem(*p) for p in errors])
        return files


class StudyResults(_Results):
    """A plain study's concentrations from the roads (ug/m3, before the
    background), as `concentration`: a (conditions, receptors) float32 array,
    with every link's contribution in `link_contribution` when kept
    ((conditions, links, receptors), else None)."""

    def __init__(self, scenario, concentration, link_contribution=None):
        super().__init__(scenario)
        self.concentration = concentration
        self.link_contribution = link_contribution

    @property
    def concentrations(self):
        """The long table of concentrations.csv: one row per condition and receptor."""
        import pandas as pd
        core = self._core
        nc, nr = self.concentration.shape
        receptors = self._receptors()
        frame = pd.DataFrame({
            "condition": np.repeat(np.arange(1, nc + 1), nr),
            "label": np.repeat(np.array(core.condition_labels, dtype=object), nr),
            **{k: np.tile(receptors[k].to_numpy(), nc) for k in receptors.columns}})
        frame["concentration_ug_m3"] = self.concentration.reshape(-1)
        frame["total_ug_m3"] = _vornel.total(core, self.concentration.reshape(-1))
        if core.molecular_weight is not None:
            frame["total_ppm"] = _vornel.to_ppm(core, frame["total_ug_m3"].to_numpy(np.float64))
        return frame

    @property
    def summary(self):
        """Per receptor, as summary.csv: the highest total, the first condition
        that gave it, the mean; a GeoDataFrame in the receptors' CRS."""
        core = self._core
        max_total, max_condition, mean_total = _vornel.summarize(core, self.concentration)
        frame = self._receptors().copy()
        labels = np.array(core.condition_labels, dtype=object)
        frame["max_total_ug_m3"] = max_total
        frame["max_condition"] = max_condition + 1
        frame["max_label"] = labels[max_condition] if labels.size else []
        frame["mean_total_ug_m3"] = mean_total
        if core.molecular_weight is not None:
            for k in ("max_total", "mean_total"):
                frame[f"{k}_ppm"] = _vornel.to_ppm(core, frame[f"{k}_ug_m3"].to_numpy(np.float64))
        return self._points(frame)

    def to_xarray(self, grid=None):
        """The concentrations on a grid of receptors: an xarray Dataset with
        concentration_ug_m3 and total_ug_m3 over (condition, y, x), y from
        north to south, its CRS attached (the WKT in the `spatial_ref`
        coordinate, as rioxarray reads it).  The grid is the scenario's
        grid number `grid` (default the first) in its system, or, when the
        scenario has none, the lattice its receptors form in theirs."""
        core = self._core
        totals = _vornel.total(core, self.concentration.reshape(-1)).reshape(self.concentration.shape)
        ds = self._lattice({"concentration_ug_m3": self.concentration, "total_ug_m3": totals}, "condition",
                           np.arange(1, self.concentration.shape[0] + 1), grid)
        ds.coords["label"] = ("condition", np.array(core.condition_labels, dtype=object))
        return ds

    def write(self, folder=None, map=None):
        """Writes the files `vornel run` writes (into `folder`, else where the
        scenario says), byte for byte, with the map the scenario asks for or
        `map`, and link_contributions.csv when the run kept them; returns
        their paths.  Raises OutputError when they cannot be
        written (then none is)."""
        return self._write(lambda core, m: _vornel.write_outputs(
            core, self.concentration.reshape(-1),
            None if self.link_contribution is None else self.link_contribution.reshape(-1), m),
            folder, map, self.link_contribution is not None)


class SeriesResults(_Results):
    """A time-series study's statistics per receptor (totals, background
    included, ug/m3)."""

    def __init__(self, scenario, result):
        super().__init__(scenario)
        self._result = result
        self.counts = result.counts

    @property
    def statistic_names(self):
        return [c["name"] for c in self._result.statistics]

    @property
    def statistics(self):
        """The table of statistics.csv: per receptor each statistic with its
        time (hour) or date as text."""
        frame = self._receptors().copy()
        core = self._core
        for k, c in enumerate(self._result.statistics):
            value = _values(c)
            frame[c["name"]] = value.astype(np.float32) if c["single"] else value
            if c["time"] != "none":
                frame[c["name"] + ("_date" if c["time"] == "day" else "_time")] = \
                    _vornel.when_texts(core, self._result, k)
            if core.molecular_weight is not None and not c["count"]:
                frame[c["name"] + "_ppm"] = _vornel.to_ppm(core, value)
        return frame

    @property
    def summary(self):
        """The statistics as a GeoDataFrame of the receptor points, in their CRS."""
        return self._points(self.statistics)

    def to_xarray(self, grid=None):
        """The statistics on a grid of receptors: an xarray Dataset with
        total_ug_m3 over (statistic, y, x), as StudyResults.to_xarray."""
        values = np.stack([_values(c) for c in self._result.statistics]) if self._result.statistics \
            else np.zeros((0, self._core.receptor_count))
        return self._lattice({"total_ug_m3": values}, "statistic", self.statistic_names, grid)

    def write(self, folder=None, map=None):
        """Writes the files `vornel run` writes for a time-series study, as StudyResults.write."""
        return self._write(lambda core, m: _vornel.write_series_outputs(core, self._result, m),
                           folder, map)
