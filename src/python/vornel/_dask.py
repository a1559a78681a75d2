"""Studies across machines: a run split into tasks on a Dask cluster.

The scenario is sent once to every worker.  Each task is a block of
receptors (and, for a plain study, of conditions; a time-series block keeps
the whole period so that its summaries stay streaming) run through the C++
study layer on one worker thread.  Every receptor's value depends on its own
receptor and condition only, through the same library calls in the same
order, so the blocks put together are the same bits as a run on one
machine, for any number of workers, threads and block size.  The client
keeps only the assembled result: each block is copied into place and
released as it arrives.  Dask runs again the tasks of a worker that is
lost.
"""

import math

import numpy as np

from . import _results, _vornel


def _study_block(core, r0, r1, c0, c1, keep_links):
    """(concentration, link contributions or None) of a block, on one thread."""
    return _vornel.run_study(core.part(r0, r1, c0, c1), 1, keep_links)


def _series_block(core, r0, r1):
    return _vornel.run_series(core.part(r0, r1, 0, core.condition_count), 1)


def _blocks(count, size):
    return [(start, min(start + size, count)) for start in range(0, count, size)]


def _cluster_threads(client):
    return max(sum(client.nthreads().values()), 1)


def _default_sizes(scenario, client, receptor_block, condition_block):
    """Block sizes that give each worker thread about eight tasks (so that
    a lost worker costs little and the last tasks leave few threads idle)
    without tiny ones."""
    tasks_wanted = 8 * _cluster_threads(client)
    nr, nc = max(scenario.receptor_count, 1), max(scenario.condition_count, 1)
    if scenario.is_series:
        return receptor_block or max(1, math.ceil(nr / tasks_wanted)), None
    if condition_block is None:
        condition_block = max(1, math.ceil(nc / tasks_wanted))
    if receptor_block is None:
        condition_tasks = math.ceil(nc / condition_block)
        receptor_block = max(256, math.ceil(nr / max(1, math.ceil(tasks_wanted / condition_tasks))))
    return receptor_block, condition_block


def run(scenario, client, progress, keep_links, receptor_block=None, condition_block=None):
    from distributed import as_completed

    for name, size in (("receptor_block", receptor_block), ("condition_block", condition_block)):
        if size is not None and int(size) < 1:
            raise ValueError(f"{name} must be 1 or more, got {size}")
    core = scenario._core
    receptor_block, condition_block = _default_sizes(scenario, client, receptor_block, condition_block)
    [shared] = client.scatter([core], broadcast=True, hash=False)
    receptor_blocks = _blocks(scenario.receptor_count, int(receptor_block))
    futures = {}
    if scenario.is_series:
        for r0, r1 in receptor_blocks:
            futures[client.submit(_series_block, shared, r0, r1, pure=False)] = (r0, r1)
    else:
        nc, nr, nl = scenario.condition_count, scenario.receptor_count, scenario.link_count
        concentration = np.zeros((nc, nr), np.float32)
        link_contribution = np.zeros((nc, nl, nr), np.float32) if keep_links else None
        for c0, c1 in _blocks(nc, int(condition_block)):
            for r0, r1 in receptor_blocks:
                future = client.submit(_study_block, shared, r0, r1, c0, c1, keep_links, pure=False)
                futures[future] = (r0, r1, c0, c1)
    parts = {}
    with _results.progress_bar(progress, "blocks") as bar:
        done = 0
        for future in as_completed(list(futures)):
            where = futures.pop(future)
            value = future.result()
            future.release()
            if scenario.is_series:
                parts[where[0]] = value
            else:
                r0, r1, c0, c1 = where
                concentration[c0:c1, r0:r1] = value[0]
                if keep_links:
                    link_contribution[c0:c1, :, r0:r1] = value[1]
            done += 1
            if bar:
                bar(done, done + len(futures))
    del shared
    if scenario.is_series:
        return _results.SeriesResults(scenario, _vornel.join_series([parts[r0] for r0, _ in receptor_blocks]))
    return _results.StudyResults(scenario, concentration, link_contribution)
