"""A TOML document from nested dicts: the scenario file of a study built in Python."""

import json
import math
import os
import re

import numpy as np

_BARE_KEY = re.compile(r"^[A-Za-z0-9_-]+$")


def _key(k):
    return k if _BARE_KEY.match(k) else json.dumps(k)


def _value(v):
    if isinstance(v, np.generic):
        v = v.item()
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        text = repr(v)  # the shortest text that reads back to the same double
        return text if any(c in text for c in ".e") else text + ".0"
    if isinstance(v, (str, os.PathLike)):
        return json.dumps(os.fspath(v), ensure_ascii=False)
    if isinstance(v, dict):
        return "{ " + ", ".join(f"{_key(k)} = {_value(x)}" for k, x in v.items()) + " }"
    if isinstance(v, (list, tuple, np.ndarray)):
        return "[" + ", ".join(_value(x) for x in v) + "]"
    raise TypeError(f"cannot write {v!r} ({type(v).__name__}) into a scenario")


def _is_table_list(v):
    return isinstance(v, (list, tuple)) and v and all(isinstance(x, dict) for x in v)


def _table(lines, keys, path, table):
    for k, v in table.items():
        if not isinstance(v, dict) and not _is_table_list(v):
            lines.append(f"{_key(k)} = {_value(v)}")
            keys.append(f"{path}.{k}" if path else k)
    for k, v in table.items():
        name = f"{path}.{_key(k)}" if path else _key(k)
        if isinstance(v, dict):
            lines += ["", f"[{name}]"]
            keys += [path, name]
            _table(lines, keys, name, v)
        elif _is_table_list(v):
            for number, entry in enumerate(v, 1):
                lines += ["", f"[[{name}]]"]
                keys += [path, f"{name}[{number}]"]
                _table(lines, keys, f"{name}[{number}]", entry)


def dumps(document):
    """The TOML text of a dict of values, tables and lists of tables, and
    for each line (from 1) the key it writes: "statistics.top",
    "weather.condition[2].wind_speed" (entries of a list from 1)."""
    lines, keys = [], []
    _table(lines, keys, "", document)
    return "\n".join(lines) + "\n", dict(enumerate(keys, 1))
