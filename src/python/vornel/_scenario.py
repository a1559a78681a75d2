"""vornel.Scenario: a study read from a scenario file or built in Python."""

import dataclasses
import os
import re
import tempfile

import numpy as np

from . import _toml, _vornel

BUILT_IN_PYTHON = "built in Python"


@dataclasses.dataclass(frozen=True)
class Problem:
    """One problem with an input, as `vornel check` reports it.

    file: the file as the scenario names it, empty for none; for a scenario
    built in Python "roads GeoDataFrame", "weather DataFrame" (and so on) or
    "keyword arguments".  place: "feature 12", "line 4", "condition 3", ...,
    empty for the whole file; for a frame given in Python "row 12" (from 1,
    in the frame's order), for a keyword argument its key
    ("statistics.running_hours").  message: what is wrong and what is
    allowed, as `vornel check` says it.  field, value and
    allowed are read from a message of the form "FIELD must ALLOWED, got
    VALUE"; None where the message has another form.
    """
    file: str
    place: str
    message: str
    field: object = None
    value: object = None
    allowed: object = None

    def __str__(self):
        return ": ".join(p for p in (self.file, self.place, self.message) if p)


_MESSAGE = re.compile(r"^(?P<field>[A-Za-z_][\w.\[\] ]*?) must (?P<allowed>.*?)(?:, got (?P<value>.*))?$")
_NUMBERED = re.compile(r"^(feature|line) (\d+)")


def _problem(file, place, message, where=None):
    if where:
        file, place = where(file, place)
    m = _MESSAGE.match(message)
    if not m:
        return Problem(file, place, message)
    return Problem(file, place, message, m["field"], m["value"], "must " + m["allowed"])


class ScenarioError(ValueError):
    """Every problem with a scenario and its inputs (`problems`, a list of
    Problem); str() gives them one a line, as `vornel check` prints them."""

    def __init__(self, problems):
        self.problems = list(problems)
        count = len(self.problems)
        super().__init__("\n".join(str(p) for p in self.problems) +
                         f"\n{count} problem{'' if count == 1 else 's'} found")

    def records(self):
        """The problems as a pandas DataFrame: file, place, field, value, allowed, message."""
        import pandas as pd
        return pd.DataFrame([dataclasses.asdict(p) for p in self.problems],
                            columns=["file", "place", "field", "value", "allowed", "message"])


class OutputError(OSError):
    """The outputs could not be written; none were (`problems` says why)."""

    def __init__(self, problems):
        self.problems = list(problems)
        super().__init__("\n".join(str(p) for p in self.problems) + "\nthe outputs were not written")


def _is_frame(v):
    import pandas as pd
    return isinstance(v, pd.DataFrame)


def _is_geo_frame(v):
    try:
        import geopandas
    except ImportError:
        return False
    return isinstance(v, geopandas.GeoDataFrame)


def _section(value):
    """A section given as a table, a path or a frame: always a dict."""
    if value is None:
        return None
    if isinstance(value, dict):
        return dict(value)
    return {"file": value}


class Scenario:
    """A study: roads, receptors, weather conditions and what to compute.

    Scenario.load(path) reads a scenario file as `vornel run` does.  Built in
    Python, the sections are keyword arguments with the names and contents
    of the scenario file's sections, where any `file` may be a path (relative
    to the current folder), a GeoDataFrame (roads, receptors: lines or points
    in any CRS; the column names are the fields) or a pandas DataFrame
    (weather, traffic: one row per condition or per hour, the columns named
    as in the CSV files); a section may also be given as just its file:

        Scenario(roads=roads_gdf, receptors={"grid": {...}},
                 weather=weather_df, output={"background": 20},
                 statistics={"compute": ["hourly", "mean"]}, name="...")

    A weather DataFrame with a time column (`time`, or the section's
    time_column) is an hourly file; one without becomes one condition per
    row (columns as the keys of [[weather.condition]]).

    Problems do not raise here: check() raises ScenarioError with all of
    them, and run() checks first.
    """

    def __init__(self, roads=None, receptors=None, weather=None, *, name="study", crs=None,
                 **sections):
        self._temporary = tempfile.TemporaryDirectory(prefix="vornel-scenario-")
        folder = self._temporary.name
        self._names, self._weather_rows = {}, False
        document = {"name": name}
        if crs is not None:
            document["crs"] = crs if isinstance(crs, str) else _crs_text(crs)
        given = dict(roads=roads, receptors=receptors, weather=weather, **sections)
        for key, value in given.items():
            section = _section(value)
            if section is None:
                continue
            if key in ("roads", "receptors", "weather", "traffic") and "file" in section:
                section = self._place_file(folder, key, section)
            if key == "output" and "directory" in section:  # relative to the current folder
                section["directory"] = os.path.abspath(section["directory"])
            document[key] = section
        path = os.path.join(folder, "scenario.toml")
        text, self._keys = _toml.dumps(document)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self._names[path] = "keyword arguments"
        self._load(path)
        if self._core is not None:
            self._core.file = BUILT_IN_PYTHON
            if "output" not in sections or "directory" not in (sections["output"] or {}):
                self._core.output_directory = os.path.abspath(f"{name}-results")

    def _place_file(self, folder, key, section):
        """The section with its frame written into the scenario's folder, or
        its path made absolute."""
        data = section["file"]
        if _is_geo_frame(data):
            file = f"{key}.gpkg"
            data.to_file(os.path.join(folder, file), driver="GPKG", layer=key)
            self._names[file] = f"{key} GeoDataFrame"
        elif _is_frame(data):
            file = f"{key}.csv"
            if key == "weather" and section.get("time_column", "time") not in data.columns:
                del section["file"]
                section["condition"] = _conditions(data)
                self._weather_rows = True
                return section
            data.to_csv(os.path.join(folder, file), index=False)
            self._names[file] = f"{key} DataFrame"
        elif isinstance(data, (str, os.PathLike)):
            file = os.path.abspath(data)
        else:
            raise TypeError(f"{key}: expected a path, a GeoDataFrame or a DataFrame, "
                            f"got {type(data).__name__}")
        section["file"] = file
        return section

    def _where(self, file, place):
        """Where a problem is, in the terms of the objects given in Python:
        the keyword argument for a line of the scenario written from them,
        the row (from 1) of a frame for its feature or line."""
        name = self._names.get(file)
        if name is None:
            return file, place
        m = _NUMBERED.match(place)
        if name == "keyword arguments" and m and m[1] == "line":
            key = self._keys.get(int(m[2]), "")
            entry = re.match(r"^weather\.condition\[(\d+)\]", key)
            if entry and self._weather_rows:
                return "weather DataFrame", f"row {entry[1]}"
            return name, key
        if m:
            row = int(m[2]) - (1 if m[1] == "line" else 0)  # a CSV's first line is its header
            return name, f"row {row}{place[m.end():]}"
        return name, place

    @classmethod
    def load(cls, path):
        """A scenario file (TOML) and the files it names, as `vornel run` reads them."""
        self = cls.__new__(cls)
        self._temporary = None
        self._names, self._keys, self._weather_rows = {}, {}, False
        self._load(os.fspath(path))
        return self

    def _load(self, path):
        core, errors, warnings = _vornel.load_scenario(path)
        self._core = core
        self._errors = [_problem(*p, where=self._where) for p in errors]
        self.warnings = [_problem(*p, where=self._where) for p in warnings]

    # What the study is.
    @property
    def name(self):
        return self._require().name

    @property
    def is_series(self):
        """True for a time-series study (hourly statistics), False for a plain one."""
        return self._require().is_series

    @property
    def link_count(self):
        return self._require().link_count

    @property
    def receptor_count(self):
        return self._require().receptor_count

    @property
    def condition_count(self):
        """Conditions of a plain study; computed hours of a time-series study."""
        return self._require().condition_count

    @property
    def crs(self):
        """The coordinate system of the outputs (pyproj.CRS), None for local coordinates."""
        wkt = self._require().output_crs
        if not wkt:
            return None
        import pyproj
        return pyproj.CRS.from_wkt(wkt)

    @property
    def output_directory(self):
        return self._require().output_directory

    def _require(self):
        if self._core is None:
            raise ScenarioError(self._errors)
        return self._core

    def check(self, map=None):
        """Raises ScenarioError with every problem `vornel check` and `vornel
        run` report (the map section too, or the map file `map`); returns the
        scenario when there is none."""
        core = self._require()
        problems = [_problem(*p, where=self._where)
                    for p in _vornel.check(core, os.fspath(map or ""))]
        if problems:
            raise ScenarioError(problems)
        return self

    def run(self, threads=None, client=None, progress=True, links=None, receptor_block=None,
            condition_block=None):
        """Runs the study: on this machine with `threads` threads (None: every
        core), or on a Dask cluster through `client`
        (dask.distributed.Client), split into blocks of receptors (and of
        conditions for a plain study) of at most `receptor_block` receptors
        and `condition_block` conditions (None: chosen for the cluster's
        threads).  The results are the same to the last bit in every case.
        `links` keeps every link's contribution (default: as the scenario's
        output section says; a time-series study has none).  `progress`
        shows a tqdm bar (in a terminal or in Jupyter); a callable is called
        with (done, total) instead.  Returns StudyResults or
        SeriesResults."""
        from . import _results
        self.check()
        keep_links = (self._core.link_contributions if links is None else bool(links)) and not self.is_series
        if client is not None:
            from . import _dask
            return _dask.run(self, client, progress, keep_links, receptor_block, condition_block)
        threads = 0 if threads is None else int(threads)
        if threads < 0:
            raise ValueError(f"threads must be 1 or more, got {threads}")
        if self.is_series:
            with _results.progress_bar(progress, "hours") as bar:
                result = _vornel.run_series(self._core, threads, bar)
            return _results.SeriesResults(self, result)
        with _results.progress_bar(progress, "calls") as bar:
            concentration, link_contribution = _vornel.run_study(self._core, threads, keep_links, bar)
        return _results.StudyResults(self, concentration, link_contribution)

    def __repr__(self):
        if self._core is None:
            return f"<vornel.Scenario with {len(self._errors)} problems>"
        kind = "time-series study" if self.is_series else "study"
        return (f"<vornel.Scenario {self.name!r}: {kind}, {self.link_count} links, "
                f"{self.receptor_count} receptors, {self.condition_count} conditions>")


def _crs_text(crs):
    import pyproj
    return pyproj.CRS.from_user_input(crs).to_wkt()


def _conditions(frame):
    """[[weather.condition]] entries from the rows of a DataFrame (empty cells left out)."""
    rows = []
    for record in frame.to_dict(orient="records"):
        row = {}
        for k, v in record.items():
            if v is None or (isinstance(v, float) and np.isnan(v)):
                continue
            row[str(k)] = v.item() if isinstance(v, np.generic) else v
        rows.append(row)
    return rows
