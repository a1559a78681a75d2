"""vornel.matrix against the C call (through ctypes), by bits."""

import numpy as np
import pandas as pd
import pytest

import vornel
from conftest import bits, c_call, library

BASE = dict(receptor_x=[30.0], receptor_y=[0.0], receptor_z=[1.8], link_x1=[0.0], link_y1=[-500.0],
            link_x2=[0.0], link_y2=[500.0], link_width=[30.0], link_height=[0.0], link_type=[1],
            link_traffic=[7500.0], link_emission_factor=[30.0], wind_speed=1.0, wind_bearing=270.0,
            stability_class=4, mixing_height=1000.0, averaging_time=60.0, surface_roughness=10.0,
            settling_velocity=0.0, deposition_velocity=0.0)


def test_base_case():
    r = vornel.matrix(**BASE)
    assert r.concentration.dtype == np.float32 and r.concentration.shape == (1, 1)
    assert r.concentration[0, 0] == np.float32(4601.085)
    c, bearing, cls = c_call(library(), *BASE.values())
    assert bits(r.concentration).tolist() == bits(c).tolist()
    assert (bits(r.wind_bearing), r.stability_class) == (bits(bearing), cls) == (bits(np.float32(90)), 4)


def random_case(rng):
    nr, nl = int(rng.integers(1, 40)), int(rng.integers(1, 12))
    u = lambda lo, hi, n=None: rng.uniform(lo, hi, n)
    link = dict(link_x1=u(-300, 300, nl), link_y1=u(-300, 300, nl), link_x2=u(-300, 300, nl),
                link_y2=u(-300, 300, nl), link_width=u(5, 60, nl), link_height=u(-8, 8, nl),
                link_type=rng.integers(1, 5, nl), link_traffic=u(0, 9000, nl),
                link_emission_factor=u(0, 60, nl))
    return dict(receptor_x=u(-400, 400, nr), receptor_y=u(-400, 400, nr), receptor_z=u(0, 10, nr), **link,
                wind_speed=u(0.2, 8), wind_bearing=u(-30, 400), stability_class=int(rng.integers(0, 9)),
                mixing_height=float(rng.choice([u(5, 2000), 1000.0, np.nan])), averaging_time=u(1, 120),
                surface_roughness=u(1, 300), settling_velocity=float(rng.choice([0.0, u(0, 0.05)])),
                deposition_velocity=float(rng.choice([0.0, u(0, 0.05)])))


def test_random_cases_match_the_c_call_bit_for_bit():
    rng = np.random.default_rng(17)
    lib = library()
    for _ in range(300):
        case = random_case(rng)
        c, bearing, cls = c_call(lib, *case.values())
        r = vornel.matrix(**case)
        assert bits(r.concentration).tolist() == bits(c).tolist(), case
        assert (bits(r.wind_bearing), r.stability_class) == (bits(bearing), cls)


def test_out_is_added_into_and_returned():
    rng = np.random.default_rng(3)
    case = random_case(rng)
    first = vornel.matrix(**case).concentration
    out = np.full_like(first, 0.5)
    r = vornel.matrix(**case, out=out)
    assert r.concentration is out
    assert bits(out).tolist() == bits(first + np.float32(0.5)).tolist()


def test_inputs_of_any_array_type_and_the_callers_objects_left_alone():
    case = dict(BASE)
    case["receptor_x"] = pd.Series([30, 60])            # int64 column
    case["receptor_y"] = (0.0, 10.0)                    # tuple of floats
    case["receptor_z"] = np.array([1.8, 1.8], np.float32)
    case["link_type"] = np.array([1.0])                  # whole floats
    case["wind_bearing"] = np.float64(270)
    before = case["receptor_z"].copy()
    r = vornel.matrix(**case)
    c, _, _ = c_call(library(), *case.values())
    assert bits(r.concentration).tolist() == bits(c).tolist()
    assert bits(case["receptor_z"]).tolist() == bits(before).tolist()
    assert case["wind_bearing"] == 270


@pytest.mark.parametrize("name, value, message", [
    ("receptor_y", [0.0, 1.0], "receptor_y: expected 1 values"),
    ("link_width", [30.0, 30.0], "link_width: expected 1 values"),
    ("link_traffic", ["a lot"], "link_traffic: expected numbers"),
    ("receptor_z", [[1.8]], "receptor_z: expected a one-dimensional array"),
    ("link_type", [1.5], "link_type: expected whole numbers"),
    ("link_type", [2**40], "link_type: values outside the 32-bit integer range"),
    ("wind_speed", "fast", "wind_speed: expected a number"),
    ("stability_class", 4.5, "stability_class: expected a whole number"),
    ("out", np.zeros((1, 2), np.float32), "out: expected a writeable C-contiguous float32 array"),
    ("out", np.zeros((1, 1), np.float64), "out: expected a writeable C-contiguous float32 array"),
])
def test_bad_arguments_are_value_errors_naming_them(name, value, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        vornel.matrix(**{**BASE, name: value})
