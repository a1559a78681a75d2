"""vornel.matrix: the library call on array-likes."""

from collections import namedtuple
import operator

import numpy as np

from . import _vornel

MatrixResult = namedtuple("MatrixResult", "concentration wind_bearing stability_class")
MatrixResult.__doc__ = """The result of vornel.matrix: the (links, receptors) float32 matrix and
the bearing and class as the call rewrote them (the bearing the wind blows
toward; a class above 6 as 6)."""

_RECEPTOR_ARRAYS = ("receptor_x", "receptor_y", "receptor_z")
_LINK_ARRAYS = ("link_x1", "link_y1", "link_x2", "link_y2", "link_width", "link_height",
                "link_type", "link_traffic", "link_emission_factor")
_INT32 = np.iinfo(np.int32)


def _numbers(name, value):
    """`value` as a one-dimensional numpy array of numbers, or a ValueError naming it."""
    try:
        a = np.asarray(value)
    except Exception as e:  # ragged nested lists and the like
        raise ValueError(f"{name}: not an array of numbers ({e})") from None
    if a.ndim == 0:
        a = a.reshape(1)
    if a.ndim != 1:
        raise ValueError(f"{name}: expected a one-dimensional array, got shape {a.shape}")
    if a.dtype.kind not in "biuf":
        raise ValueError(f"{name}: expected numbers, got an array of {a.dtype}")
    return a


def _float32(name, value):
    a = _numbers(name, value)
    return a if a.dtype == np.float32 and a.flags.c_contiguous else np.ascontiguousarray(a, np.float32)


def _int32(name, value):
    a = _numbers(name, value)
    if a.dtype == np.int32 and a.flags.c_contiguous:
        return a
    if a.dtype.kind == "f" and not np.all(np.isfinite(a) & (a == np.trunc(a))):
        raise ValueError(f"{name}: expected whole numbers")
    if a.size and (a.min() < _INT32.min or a.max() > _INT32.max):
        raise ValueError(f"{name}: values outside the 32-bit integer range")
    return np.ascontiguousarray(a, np.int32)


def _scalar_float32(name, value):
    try:
        return np.float32(operator.index(value) if isinstance(value, (int, np.integer)) else float(value))
    except (TypeError, ValueError):
        raise ValueError(f"{name}: expected a number, got {value!r}") from None


def _scalar_int32(name, value):
    try:
        v = operator.index(value)
    except TypeError:
        if isinstance(value, (float, np.floating)) and float(value).is_integer():
            v = int(value)
        else:
            raise ValueError(f"{name}: expected a whole number, got {value!r}") from None
    if not _INT32.min <= v <= _INT32.max:
        raise ValueError(f"{name}: {v} is outside the 32-bit integer range")
    return v


def matrix(receptor_x, receptor_y, receptor_z, link_x1, link_y1, link_x2, link_y2, link_width,
           link_height, link_type, link_traffic, link_emission_factor, wind_speed, wind_bearing,
           stability_class, mixing_height, averaging_time, surface_roughness,
           settling_velocity=0.0, deposition_velocity=0.0, out=None):
    """One library call: every link's concentration at every receptor, ug/m3.

    The receptor and link arguments are array-likes (lists, numpy arrays,
    pandas columns), converted to float32 (link_type to int32) only where they
    are not already; the weather arguments are numbers, rounded to float32
    (stability_class: a whole number).  Arguments, units and the inputs
    outside the defined domain are those of vornel_matrix_ (vornel.h).

    Returns a MatrixResult: the concentration as a (links, receptors) float32
    array, and the bearing and class as the call rewrote them.  With `out`, a
    C-contiguous float32 array of that shape the caller owns, the call adds
    into it (as the C call adds into its matrix) and returns it.  The caller's
    objects are never written, except `out`.  The GIL is released during the
    call.  A wrong length or a non-numeric argument is a ValueError naming it.
    """
    arrays = dict(zip(_RECEPTOR_ARRAYS, (receptor_x, receptor_y, receptor_z)))
    arrays.update(zip(_LINK_ARRAYS, (link_x1, link_y1, link_x2, link_y2, link_width, link_height,
                                     link_type, link_traffic, link_emission_factor)))
    converted = {name: (_int32 if name == "link_type" else _float32)(name, value)
                 for name, value in arrays.items()}
    for group in (_RECEPTOR_ARRAYS, _LINK_ARRAYS):
        n = converted[group[0]].size
        for name in group[1:]:
            if converted[name].size != n:
                raise ValueError(f"{name}: expected {n} values (as {group[0]}), got {converted[name].size}")
    nr, nl = converted["receptor_x"].size, converted["link_x1"].size
    if out is None:
        out = np.zeros((nl, nr), np.float32)
    elif not (isinstance(out, np.ndarray) and out.dtype == np.float32 and out.flags.c_contiguous
              and out.flags.writeable and out.shape == (nl, nr)):
        raise ValueError(f"out: expected a writeable C-contiguous float32 array of shape ({nl}, {nr})")
    weather = [_scalar_float32("wind_speed", wind_speed), _scalar_float32("wind_bearing", wind_bearing),
               _scalar_int32("stability_class", stability_class),
               _scalar_float32("mixing_height", mixing_height),
               _scalar_float32("averaging_time", averaging_time),
               _scalar_float32("surface_roughness", surface_roughness),
               _scalar_float32("settling_velocity", settling_velocity),
               _scalar_float32("deposition_velocity", deposition_velocity)]
    bearing, cls = _vornel.matrix(*converted.values(), *weather, out)
    return MatrixResult(out, np.float32(bearing), int(cls))
