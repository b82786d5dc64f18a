"""Network queries spread over a Dask distributed cluster.

:func:`skim` sends the network to every worker once (``Client.scatter`` with
``broadcast=True``), splits the origins into chunks, runs the network's own
``skim`` on each chunk on some worker, and writes the chunks' rows into one
:class:`routelace.Skim` in the caller's order. The result is the table one
``network.skim`` call gives, because every chunk is that same call on fewer
origins.

The workers need routelace installed, nothing else: each task is a function
of this module, called by name. dask.distributed is imported only when a
function here runs (the ``dask`` extra installs it).
"""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Any, Protocol

import numpy as np
import numpy.typing as npt

from routelace._results import Skim

if TYPE_CHECKING:
    from dask.distributed import Client

__all__ = ["Skimmer", "skim"]

#: Chunks per worker thread by default: enough to even out chunks that take
#: longer than others, few enough that a task's round trip stays small.
CHUNKS_PER_THREAD = 4

#: progress(origins done, origins in all), called on the client.
ProgressCallback = Callable[[int, int], None]


class Skimmer(Protocol):
    """What :func:`skim` runs on the workers: a :class:`routelace.Network`
    or its hierarchy engine, anything with the network's ``skim``."""

    def skim(
        self,
        origins: npt.ArrayLike,
        destinations: npt.ArrayLike,
        weight: str,
        *,
        also: Sequence[str] = ...,
        num_thread: int = ...,
    ) -> Skim: ...


def skim(
    client: Client,
    network: Skimmer,
    origins: npt.ArrayLike,
    destinations: npt.ArrayLike,
    weight: str,
    *,
    also: Sequence[str] = (),
    chunk_size: int | None = None,
    num_thread: int = 1,
    progress: bool | ProgressCallback = False,
) -> Skim:
    """The skim from every origin to every destination, computed on the cluster.

    ``client`` is a ``dask.distributed.Client``; ``network`` a
    :class:`routelace.Network` (or its hierarchy engine). ``origins``,
    ``destinations``, ``weight`` and ``also`` mean what they mean for
    ``network.skim``, and so does ``num_thread``: the threads each chunk
    uses on its worker. ``chunk_size`` is the number of origins per task
    (default: about four chunks per worker thread of the cluster).
    ``progress`` is False, True (distributed's progress bar, shown while the
    chunks run) or a callable receiving (origins done, origins in all) on
    the client each time a chunk arrives.

    Returns the :class:`routelace.Skim` that
    ``network.skim(origins, destinations, weight, also=also)`` returns.
    The arguments are checked on the client first, so an unknown node or
    weight raises the network's KeyError before any task starts. A chunk
    that fails on a worker re-raises its error here, with a note naming the
    chunk's origins; the other chunks are cancelled. Raises ValueError for a
    ``chunk_size`` below 1.
    """
    # distributed has no type annotations; its calls are made through Any.
    import dask.distributed

    cluster: Any = dask.distributed
    remote: Any = client
    wanted = np.atleast_1d(np.asarray(origins))
    # An empty skim checks destinations, weight and sums by the network's
    # own rules and gives the result's labels and dtypes.
    template = network.skim(wanted[:0], destinations, weight, also=also, num_thread=1)
    network.skim(wanted, template.destinations[:0], weight, also=also, num_thread=1)
    size = _chunk_size(remote, len(wanted), chunk_size)
    cost = np.empty((len(wanted), len(template.destinations)), dtype=np.float64)
    sums = {name: np.empty_like(cost) for name in template.sums}
    if not len(wanted) or not len(template.destinations):
        cost.fill(np.inf)
        for values in sums.values():
            values.fill(np.inf)
        return Skim(wanted, template.destinations, template.weight, cost, sums)

    # hash=False: a random key, so that the network is not pickled once more
    # only to name it.
    shared = remote.scatter(network, broadcast=True, hash=False)
    futures: list[Any] = []
    chunk_of: dict[str, tuple[int, int]] = {}
    for first in range(0, len(wanted), size):
        stop = min(first + size, len(wanted))
        future = remote.submit(
            _skim_chunk, shared, wanted[first:stop], template.destinations, weight, tuple(also), num_thread, pure=False
        )
        futures.append(future)
        chunk_of[future.key] = (first, stop)
    try:
        if progress is True:
            cluster.progress(futures)
        done = 0
        for future in cluster.as_completed(futures):
            first, stop = chunk_of[future.key]
            try:
                part = future.result()
            except Exception as error:
                error.add_note(f"while skimming origins[{first}:{stop}] on a worker")
                raise
            cost[first:stop] = part.cost
            for name, values in sums.items():
                values[first:stop] = part.sums[name]
            done += stop - first
            if callable(progress):
                progress(done, len(wanted))
    finally:
        # Frees the workers: the chunks left after a failure, and the
        # network's copies in any case.
        remote.cancel([*futures, shared])
    return Skim(wanted, template.destinations, template.weight, cost, sums)


def _chunk_size(client: Any, origin_count: int, chunk_size: int | None) -> int:
    if chunk_size is not None:
        if isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1:
            raise ValueError(f"chunk_size must be an integer of at least 1, not {chunk_size!r}")
        return chunk_size
    threads = sum(client.nthreads().values()) or 1
    return max(1, math.ceil(origin_count / (CHUNKS_PER_THREAD * threads)))


def _skim_chunk(
    network: Skimmer,
    origins: npt.NDArray[Any],
    destinations: npt.NDArray[Any],
    weight: str,
    also: tuple[str, ...],
    num_thread: int,
) -> Skim:
    """Runs on a worker: one chunk's rows."""
    return network.skim(origins, destinations, weight, also=also, num_thread=num_thread)
