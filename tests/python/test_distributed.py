"""Studies on Dask clusters against the same studies on one machine, by bits:
a LocalCluster of worker processes, and a scheduler with two worker
processes started here on 127.0.0.1, one of them killed in the middle of a
study."""

import contextlib
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import vornel
from conftest import DATA, bits

EXAMPLES = DATA.parent.parent / "examples"
os.environ["OGR_CURRENT_DATE"] = "2000-01-01T00:00:00.000Z"  # GeoPackages record when they were written
TIMEOUT = 120  # seconds any one study may take here


def run_bounded(function):
    """function() on a thread, failing the test when it takes longer than TIMEOUT."""
    outcome = {}

    def target():
        try:
            outcome["value"] = function()
        except BaseException as e:  # reported on the test's thread
            outcome["error"] = e

    thread = threading.Thread(target=target, daemon=True)
    thread.start()
    thread.join(TIMEOUT)
    assert not thread.is_alive(), f"the study took more than {TIMEOUT} s"
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


def busy_study():
    """Enough work for a worker to be lost in the middle: 2,500 receptors x
    12 links x 72 conditions."""
    xs = np.arange(-500.0, 500.0, 20.0)
    links = [{"x1": float(x), "y1": -600.0, "x2": float(x) + 30.0, "y2": 600.0} for x in np.linspace(-400, 400, 12)]
    return vornel.Scenario(
        roads={"width": 20, "height": 0, "type": 1, "traffic": 3000, "emission_factor": 20, "link": links},
        receptors={"grid": {"x_min": float(xs[0]), "x_max": float(xs[-1]), "y_min": -500.0, "y_max": 480.0,
                            "spacing": 20.0}},
        weather={"wind_speed": 1.5, "stability_class": "E", "mixing_height": 400, "averaging_time": 60,
                 "surface_roughness": 50, "sweep": {"from": 0, "to": 355, "step": 5}},
        name="busy")


@pytest.fixture(scope="module")
def local_cluster():
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0") as cluster, Client(cluster, timeout=60) as client:
        yield client


@pytest.mark.parametrize("scenario, links, blocks", [
    (EXAMPLES / "junction.toml", False, dict()),
    (EXAMPLES / "junction.toml", False, dict(receptor_block=97, condition_block=5)),
    (EXAMPLES / "junction.toml", False, dict(receptor_block=5000, condition_block=36)),
    (DATA / "network.toml", True, dict()),
    (DATA / "network.toml", True, dict(receptor_block=1, condition_block=1)),
])
def test_a_plain_study_on_a_local_cluster_is_the_local_run(local_cluster, scenario, links, blocks):
    s = vornel.Scenario.load(scenario)
    here = s.run(progress=False, links=links)
    there = run_bounded(lambda: s.run(client=local_cluster, progress=False, links=links, **blocks))
    assert bits(there.concentration).tolist() == bits(here.concentration).tolist()
    if links:
        assert bits(there.link_contribution).tolist() == bits(here.link_contribution).tolist()


@pytest.mark.parametrize("receptor_block", [None, 1, 7])
def test_a_time_series_study_on_a_local_cluster_is_the_local_run(local_cluster, receptor_block):
    s = vornel.Scenario.load(EXAMPLES / "series" / "series.toml")
    here = s.run(progress=False)
    there = run_bounded(lambda: s.run(client=local_cluster, progress=False, receptor_block=receptor_block))
    pd.testing.assert_frame_equal(there.statistics, here.statistics, check_exact=True)
    assert there.counts == here.counts


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def processes():
    """Starts processes in their own sessions; stops every one at the end."""
    started = []

    def start(*command, **options):
        p = subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **options)
        started.append(p)
        return p

    try:
        yield start
    finally:
        for p in started:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(p.pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        for p in started:
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait(10)


def test_a_study_survives_a_worker_killed_in_the_middle(tmp_path, vornel_cli):
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    bin_dir = os.path.dirname(sys.executable)
    with processes() as start:
        start(os.path.join(bin_dir, "dask-scheduler"), "--host", "127.0.0.1", "--port", str(port),
              "--no-dashboard")
        workers = [start(os.path.join(bin_dir, "dask-worker"), address, "--nthreads", "1", "--no-nanny",
                         "--host", "127.0.0.1", "--no-dashboard", "--name", f"worker-{k}",
                         "--local-directory", str(tmp_path / f"worker-{k}"))
                   for k in range(2)]
        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            s = busy_study()
            here = s.run(progress=False)
            killed_at = []

            def kill_one(done, total):
                if done == 3 and not killed_at:
                    os.killpg(workers[0].pid, signal.SIGKILL)
                    killed_at.append((done, total))

            there = run_bounded(lambda: s.run(client=client, progress=kill_one, receptor_block=250,
                                              condition_block=4))
            assert killed_at and killed_at[0][0] < killed_at[0][1] // 2
            assert workers[0].wait(10) == -signal.SIGKILL
            assert len(client.nthreads()) == 1
            assert bits(there.concentration).tolist() == bits(here.concentration).tolist()

        # The distributed form of `vornel run` writes the files `vornel run` writes.
        scenario = EXAMPLES / "series" / "series.toml"
        subprocess.run([vornel_cli, "run", "-q", scenario, "-o", tmp_path / "cli"], check=True, timeout=TIMEOUT)
        subprocess.run([sys.executable, "-m", "vornel", "run", "-q", scenario, "-o", tmp_path / "dask",
                        "--scheduler", address], check=True, timeout=TIMEOUT)
        names = sorted(os.listdir(tmp_path / "cli"))
        assert sorted(os.listdir(tmp_path / "dask")) == names
        for name in names:
            assert (tmp_path / "dask" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes(), name


def airport_week():
    """A week of hourly airport observations, the classes derived by Turner's method."""
    hours = range(7 * 24)
    ceilings = ["", "UNL", "1500", "6999", "7000", "12000", "16000"]
    weather = pd.DataFrame({
        "time": [f"2024-06-{3 + h // 24:02}T{h % 24:02}:00+01:00" for h in hours],
        "wind_speed": [(h * 7) % 16 for h in hours], "wind_bearing": [(h * 37) % 360 for h in hours],
        "cloud_cover": [None if h == 30 else (h * 5) % 9 for h in hours],
        "ceiling": [ceilings[(h // 3) % 7] for h in hours]})
    import geopandas as gpd
    return vornel.Scenario(
        roads={"file": gpd.read_file(DATA / "network.geojson"), "fields": {"emission_factor": "ef"}},
        receptors=gpd.read_file(DATA / "receptors.geojson"),
        weather={"file": weather, "averaging_time": 60, "surface_roughness": 10,
                 "observations": {"method": "turner", "wind_speed_unit": "knots", "cloud_cover_unit": "oktas",
                                  "ceiling_unit": "feet", "unlimited_ceiling": "UNL", "latitude": 51.5,
                                  "longitude": -0.1, "mixing_height_by_class": [1600, 1200, 900, 700, 400, 250]}},
        statistics={"running_hours": 8}, output={"points": "none"}, name="airport week")


def test_scenarios_and_results_cross_to_the_workers_whole(local_cluster):
    import pickle
    scenarios = [vornel.Scenario.load(EXAMPLES / "junction.toml"), vornel.Scenario.load(DATA / "network.toml"),
                 vornel.Scenario.load(EXAMPLES / "series" / "series.toml"), airport_week().check()]
    for s in scenarios:
        once = pickle.dumps(s._core)
        assert pickle.dumps(pickle.loads(once)) == once
    here = scenarios[-1].run(progress=False)
    again = pickle.loads(pickle.dumps(here._result))
    assert pickle.dumps(again) == pickle.dumps(here._result)
    there = run_bounded(lambda: scenarios[-1].run(client=local_cluster, progress=False, receptor_block=1))
    pd.testing.assert_frame_equal(there.statistics, here.statistics, check_exact=True)
    assert there.counts == here.counts and here.counts["no_class"] > 0
