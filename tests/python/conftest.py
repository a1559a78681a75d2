"""Shared fixtures of the Python tests: the library for direct C calls
(ctypes), the vornel program and the test data."""

import ctypes
import os
import pathlib

import numpy as np
import pytest

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def library():
    lib = ctypes.CDLL(os.environ["VORNEL_LIBRARY"])
    lib.vornel_matrix_.restype = None
    return lib


def c_call(lib, rx, ry, rz, x1, y1, x2, y2, width, height, type_, traffic, factor, speed, bearing,
           stability, mixing, averaging, roughness, settling, deposition):
    """The C call through ctypes, on float32/int32 copies: (matrix, bearing, class)."""
    f32 = lambda a: np.ascontiguousarray(a, np.float32)
    arrays = [f32(rx), f32(ry), f32(rz), f32(x1), f32(y1), f32(x2), f32(y2), f32(width), f32(height),
              np.ascontiguousarray(type_, np.int32), f32(traffic), f32(factor)]
    nr, nl = ctypes.c_int32(arrays[0].size), ctypes.c_int32(arrays[3].size)
    c = np.zeros((arrays[3].size, arrays[0].size), np.float32)
    scalars = [ctypes.c_float(speed), ctypes.c_float(bearing), ctypes.c_int32(stability),
               ctypes.c_float(mixing), ctypes.c_float(averaging), ctypes.c_float(roughness),
               ctypes.c_float(settling), ctypes.c_float(deposition)]
    ptr = lambda a: a.ctypes.data_as(ctypes.c_void_p)
    lib.vornel_matrix_(ctypes.byref(nr), *map(ptr, arrays[:3]), ctypes.byref(nl), *map(ptr, arrays[3:]),
                       *map(ctypes.byref, scalars), ptr(c))
    return c, np.float32(scalars[1].value), scalars[2].value


def bits(a):
    """The float32 bits of an array, for comparisons that see signed zeros and NaNs."""
    return np.ascontiguousarray(a, np.float32).view(np.uint32)


@pytest.fixture(scope="session")
def vornel_cli():
    return os.environ["VORNEL_CLI"]
