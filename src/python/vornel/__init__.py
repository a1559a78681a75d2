"""VORNEL: concentrations of road-traffic pollution near roads, bit-exact.

vornel.matrix(...)            one library call on array-likes
vornel.Scenario.load(path)    a study from a scenario file, or
vornel.Scenario(roads=..., receptors=..., weather=..., ...) one built in Python
scenario.check()              raises vornel.ScenarioError with every problem
scenario.run(threads=None, client=None, progress=True)
                              the study on this machine, or on a Dask cluster
"""

from ._matrix import MatrixResult, matrix

__all__ = ["MatrixResult", "matrix"]
from ._results import SeriesResults, StudyResults
from ._scenario import OutputError, Problem, Scenario, ScenarioError

__all__ += ["OutputError", "Problem", "Scenario", "ScenarioError", "SeriesResults", "StudyResults"]
