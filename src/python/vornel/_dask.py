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


def _ranges(count, size=None, parts=None):
    """[start, end) ranges over `count` items: of `size` items (the last
    shorter), or `parts` ranges whose sizes differ by one at most."""
    if size is not None:
        return [(start, min(start + size, count)) for start in range(0, count, size)]
    parts = max(1, min(parts, count))
    return [(k * count // parts, (k + 1) * count // parts) for k in range(parts)] if count else []


# Tasks per worker thread: enough to balance the load and to make a lost
# worker cost little, few enough that Dask's round trip between tasks (some
# milliseconds, more on a busy machine) stays small beside their work.
TASKS_PER_THREAD = 4
# No default task below this many receptor-link-condition evaluations (about
# a third of a second on one thread of the benchmark machine).
SMALLEST_TASK = 2e6


def _blocks(scenario, client, receptor_block, condition_block):
    """(receptor ranges, condition ranges): of the sizes given, else for about
    TASKS_PER_THREAD tasks per thread of the cluster, none smaller than
    SMALLEST_TASK.  A plain study is split by conditions first, then by
    receptors while there are fewer condition blocks than tasks; a
    time-series study by receptors only."""
    nr, nc = scenario.receptor_count, scenario.condition_count
    work = float(nr) * scenario.link_count * nc
    threads = max(sum(client.nthreads().values()), 1)
    tasks = max(1, min(TASKS_PER_THREAD * threads, int(work // SMALLEST_TASK)))
    if scenario.is_series:
        return _ranges(nr, receptor_block, tasks), [(0, nc)]
    conditions = _ranges(nc, condition_block, tasks)
    receptors = _ranges(nr, receptor_block, max(1, round(tasks / max(len(conditions), 1))))
    return receptors, conditions


def run(scenario, client, progress, keep_links, receptor_block=None, condition_block=None):
    from distributed import as_completed

    for name, size in (("receptor_block", receptor_block), ("condition_block", condition_block)):
        if size is not None and int(size) < 1:
            raise ValueError(f"{name} must be 1 or more, got {size}")
    core = scenario._core
    receptor_blocks, condition_blocks = _blocks(scenario, client, receptor_block and int(receptor_block),
                                                condition_block and int(condition_block))
    [shared] = client.scatter([core], broadcast=True, hash=False)
    futures = {}
    if scenario.is_series:
        for r0, r1 in receptor_blocks:
            futures[client.submit(_series_block, shared, r0, r1, pure=False)] = (r0, r1)
    else:
        nc, nr, nl = scenario.condition_count, scenario.receptor_count, scenario.link_count
        concentration = np.zeros((nc, nr), np.float32)
        link_contribution = np.zeros((nc, nl, nr), np.float32) if keep_links else None
        for c0, c1 in condition_blocks:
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
