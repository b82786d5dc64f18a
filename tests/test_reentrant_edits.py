"""Python code that runs in the middle of a native call (a signal handler at
the call's checkpoints, a __del__ or weakref callback it triggers) must not
change what the call reads: while a call runs on a graph, every edit of that
graph and of its caches raises RuntimeError, queries may still read it, and
an exception the handler lets escape ends the call as Ctrl-C does.

The graph is a two-way grid, long enough to search that a timer firing every
millisecond lands inside the calls; the handler's edits add links between new
nodes far from the grid, so that they never change an answer about the grid.

    (0,0) <-> (0,1) <-> ... <-> (0,SIDE-1)
      ^         ^                   ^
      v         v                   v
    (1,0) <-> ...
"""

import gc
import signal
import threading
import weakref

import numpy as np
import pandas as pd
import pytest

import routelace

SIDE = 160
FAR = 10_000_000
IN_USE = "the graph cannot change while a call on it is running"


def grid_arrays(side):
    ids = np.arange(side * side).reshape(side, side)
    right = np.stack([ids[:, :-1].ravel(), ids[:, 1:].ravel()])
    down = np.stack([ids[:-1, :].ravel(), ids[1:, :].ravel()])
    pairs = np.concatenate([right, down], axis=1)
    starts = np.concatenate([pairs[0], pairs[1]])
    ends = np.concatenate([pairs[1], pairs[0]])
    lengths = 1.0 + (starts * 7919 + ends * 104729) % 97 / 97.0
    return starts, ends, lengths


@pytest.fixture(scope="module")
def grid():
    g = routelace.GraphLanecast()
    starts, ends, lengths = grid_arrays(SIDE)
    g.add_edges_from_arrays(starts, ends, {"length": lengths})
    return g


def plain(value):
    """The answer as plain Python values; a path stands for itself by its
    length and its last node (reading every path back is slow)."""
    if isinstance(value, routelace.dis_and_path):
        return [plain(value.cost), plain(value.paths)]
    if isinstance(value, np.ndarray):
        return value[..., : SIDE * SIDE].tolist()
    if isinstance(value, pd.DataFrame):
        return value.to_dict("list")
    if hasattr(value, "items"):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)) or hasattr(value, "__len__"):
        items = list(value)
        if items and isinstance(items[0], (int, float)):
            return (len(items), items[-1])
        return [plain(item) for item in items]
    return value


CORNER = SIDE * SIDE - 1
STARTS = [0, CORNER, SIDE // 2, SIDE * (SIDE // 2), 17, CORNER - 17, 3 * SIDE, 5 * SIDE + 5]


def candidate_table():
    # Points walking along the top row; each has the two links beside it.
    rows = []
    for seq in range(12):
        for k, (a, b) in enumerate(((seq * 10, seq * 10 + 1), (seq * 10 + 1, seq * 10 + 2))):
            rows.append((seq, 2 * seq + k, a, b, 1.0, 0.0, 0.0))
    frame = pd.DataFrame(rows, columns=["seq", "single_link_id", "from_node", "to_node", "length",
                                        "prj_dis", "route_dis"])
    gaps = {seq: 10.0 for seq in range(11)}
    return frame, gaps


CANDIDATES = candidate_table()

# Every call family the checkpoints run inside, on one or several threads.
CALLS = {
    "single_source_cost": lambda g: g.single_source_cost(0, weight_name="length"),
    "single_source_cost_array": lambda g: g.single_source_cost_array(0, weight_name="length"),
    "single_source_path": lambda g: g.single_source_path(0, weight_name="length"),
    "single_source_all": lambda g: g.single_source_all(0, weight_name="length"),
    "shortest_path_all": lambda g: g.shortest_path_all(0, CORNER, weight_name="length"),
    "k_shortest_paths": lambda g: g.k_shortest_paths(0, CORNER // 3, 3, "length"),
    "multi_single_source_cost 8 threads": lambda g: g.multi_single_source_cost(
        STARTS, cut_off=60.0, weight_name="length", num_thread=8),
    "multi_single_source_path 8 threads": lambda g: g.multi_single_source_path(
        STARTS, cut_off=60.0, weight_name="length", num_thread=8),
    "multi_single_source_cost_array 8 threads": lambda g: g.multi_single_source_cost_array(
        STARTS, weight_name="length", num_thread=8),
    "cost_matrix 8 threads": lambda g: g.cost_matrix(STARTS, [CORNER, 5], weight_name="length", num_thread=8),
    "path_dict": lambda g: g.path_dict(STARTS[:3], [CORNER], weight_name="length"),
    "calc_global_cache": lambda g: g.calc_global_cache(STARTS, float("inf"), 4, "length"),
    # Emptied first, so that every call searches again.
    "lanecast_calc 4 threads": lambda g: (g.del_temp_cache(), g.lanecast_calc(
        *CANDIDATES, False, 1e9, 4, 200.0, "length"))[1],
}


def far_links(count):
    """Links among new nodes that no grid search reaches."""
    return [(FAR + k, FAR + k + 1, {"length": 1.0}) for k in range(count)]


class Editor:
    """Tries one edit at every alarm and counts what happened."""

    def __init__(self, g, edit, limit=5):
        self.g, self.edit, self.limit = g, edit, limit
        self.refused, self.done, self.reads = [], 0, []
        self.busy = False
        # Set while a call runs: alarms between calls would only spend the
        # few edits that may succeed before one lands inside a call.
        self.active = False

    def attempt(self):
        # The handler's own query reaches checkpoints too: no alarm inside it.
        # Edits that land just after a call succeed; for edits that grow the
        # graph a few are enough, and more would only slow its builds.
        if self.busy or not self.active or self.done >= self.limit:
            return
        self.busy = True
        try:
            self.edit(self.g)
            self.done += 1
        except RuntimeError as error:
            self.refused.append(str(error))
            # A query from the handler still reads the graph.
            self.reads.append(self.g.shortest_path_cost(0, 1, "length"))
        finally:
            self.busy = False


class EditsOnDel:
    def __init__(self, editor):
        self.editor = editor

    def __del__(self):
        self.editor.attempt()


class Watched:
    """An object that a weakref can watch."""


# How the handler's Python code reaches the edit.
def run_directly(editor, state):
    editor.attempt()


def run_in_del(editor, state):
    state["victim"] = EditsOnDel(editor)
    del state["victim"]


def run_in_weakref_callback(editor, state):
    target = Watched()
    state["watch"] = weakref.ref(target, lambda _ref: editor.attempt())
    del target


ROUTES = {"handler": run_directly, "__del__": run_in_del, "weakref callback": run_in_weakref_callback}


def under_alarms(g, call, route, edit, tries=40, limit=5):
    """Calls call(g) with an alarm every millisecond whose handler edits g
    along route; returns the editor and the answers of the calls."""
    editor, state, answers = Editor(g, edit, limit), {}, []
    previous = signal.signal(signal.SIGALRM, lambda *_: route(editor, state))
    try:
        for _ in range(tries):
            signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
            editor.active = True
            try:
                answer = call(g)
            finally:
                editor.active = False
                signal.setitimer(signal.ITIMER_REAL, 0)
            answers.append(plain(answer))
            if len(editor.refused) >= 2:
                break
    finally:
        signal.signal(signal.SIGALRM, previous)
    gc.collect()
    return editor, answers


EDITS = {
    "add_edges": lambda g: g.add_edges(far_links(2000)),
    "add_edges_from_arrays": lambda g: g.add_edges_from_arrays(
        np.arange(FAR, FAR + 2000), np.arange(FAR + 1, FAR + 2001), {"length": np.ones(2000)}),
    "remove_edge": lambda g: g.remove_edge(FAR, FAR + 1),
    "set_centroid": lambda g: g.set_centroid(FAR + 5),
    "del_temp_cache": lambda g: g.del_temp_cache(),
    "calc_global_cache": lambda g: g.calc_global_cache([FAR], 1.0, 1, "length"),
}
# Edits that leave the graph's size as it is may succeed between calls as
# often as they like; under load many alarms land there.
GROWS_THE_GRAPH = {"add_edges", "add_edges_from_arrays"}


@pytest.mark.parametrize("name", list(CALLS))
def test_gh16_edits_from_a_signal_handler_no_longer_crash_the_searches(grid, name):
    call = CALLS[name]
    expected = plain(call(grid))
    editor, answers = under_alarms(grid, call, run_directly, EDITS["add_edges"])
    assert editor.refused, "no alarm landed inside a call"
    assert {message[: len(IN_USE)] for message in editor.refused} == {IN_USE}
    assert all(answer == expected for answer in answers)
    assert editor.reads == [grid.shortest_path_cost(0, 1, "length")] * len(editor.reads)
    assert plain(call(grid)) == expected


@pytest.mark.parametrize("route", list(ROUTES))
@pytest.mark.parametrize("edit", list(EDITS))
def test_gh16_every_edit_is_refused_whatever_python_code_makes_it(grid, route, edit):
    call = CALLS["multi_single_source_cost 8 threads"]
    expected = plain(call(grid))
    limit = 5 if edit in GROWS_THE_GRAPH else float("inf")
    editor, answers = under_alarms(grid, call, ROUTES[route], EDITS[edit], limit=limit)
    assert editor.refused and all(message.startswith(IN_USE) for message in editor.refused)
    assert all(answer == expected for answer in answers)


def test_gh16_an_exception_the_handler_lets_escape_ends_the_call(grid):
    def handler(*_):
        grid.add_edges(far_links(10))

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        with pytest.raises(RuntimeError, match=IN_USE):
            for _ in range(20):
                signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
                try:
                    grid.single_source_cost_array(0, weight_name="length")
                finally:
                    signal.setitimer(signal.ITIMER_REAL, 0)
    finally:
        signal.signal(signal.SIGALRM, previous)
    # The graph answers as before, and takes edits again once no call runs.
    assert grid.single_source_cost_array(0, weight_name="length")[CORNER] == pytest.approx(
        grid.shortest_path_cost(0, CORNER, "length"))
    links = grid.get_graph_info()["number_of_link"]
    grid.add_edge(FAR - 1, FAR - 2, {"length": 1.0})
    assert grid.get_graph_info()["number_of_link"] == links + 1


def test_gh16_the_reproducer_300_grid_with_20000_links_per_alarm():
    g = routelace.GraphAlgorithmInterface()
    starts, ends, lengths = grid_arrays(300)
    g.add_edges_from_arrays(starts, ends, {"length": lengths})
    call = lambda g: g.single_source_cost_array(0, weight_name="length")[: 300 * 300]  # noqa: E731
    expected = plain(call(g))
    batch = far_links(20000)
    editor, answers = under_alarms(g, call, run_directly, lambda g: g.add_edges(batch), tries=30)
    assert editor.refused
    assert all(answer == expected for answer in answers)


def test_gh16_an_edit_from_an_argument_conversion_is_refused(grid):
    class EditingBound:
        def __float__(self):
            grid.add_edge(2 * FAR, 2 * FAR + 1, {"length": 1.0})
            return 10.0

    links = grid.get_graph_info()["number_of_link"]
    # The refusal inside __float__ reaches the caller as a refused argument.
    with pytest.raises(RuntimeError):
        grid.single_source_cost(0, cut_off=EditingBound(), weight_name="length")
    assert grid.get_graph_info()["number_of_link"] == links
    assert "error" in grid.get_link_info(2 * FAR, 2 * FAR + 1)


def test_gh16_lanecast_calc_hierarchy_no_longer_mixes_two_states_of_the_graph():
    # The call releases the lock for the hierarchy's block tables, then reads
    # the graph's links: an edit from another thread in between made tables
    # that matched neither state. It is refused now, so every table returned
    # answers for the graph the hierarchy was built from.
    side, points = 40, 600
    g = routelace.GraphLanecast()
    starts, ends, lengths = grid_arrays(side)
    g.add_edges_from_arrays(starts, ends, {"length": lengths})
    rows, tails = [], []
    for seq in range(points):
        node = seq * 7 % (side * side - side)
        tails.append(node)
        for k, head in enumerate((node + 1, node + side, node + side + 1)):
            rows.append((seq, 3 * seq + k, node, head, 1.0, 0.0, 0.0))
    table = pd.DataFrame(rows, columns=["seq", "single_link_id", "from_node", "to_node", "length",
                                        "prj_dis", "route_dis"])
    gps = {seq: 30.0 for seq in range(points)}
    # Direct links between the tails of consecutive points change their rows.
    shortcuts = [(a, b, {"length": 0.001}) for a, b in zip(tails, tails[1:])]
    refused, tables = [], []
    for _ in range(3):
        hierarchy = g.contraction_hierarchy("length")
        expected = g.lanecast_calc_hierarchy(hierarchy, table, gps, 1e9, as_frame=False)
        go, stop = threading.Event(), threading.Event()

        def edit():
            # The lock passes to this thread once the call below releases it.
            go.wait()
            while not stop.is_set():
                try:
                    g.add_edges(shortcuts)
                    return
                except RuntimeError as error:
                    refused.append(str(error))

        editor = threading.Thread(target=edit)
        editor.start()
        go.set()
        try:
            for _ in range(20):
                try:
                    tables.append((expected, g.lanecast_calc_hierarchy(hierarchy, table, gps, 1e9, as_frame=False)))
                except ValueError:
                    break
        finally:
            stop.set()
            editor.join()
        g.remove_edges([(a, b) for a, b, _ in shortcuts])
    assert tables and {message[: len(IN_USE)] for message in refused} <= {IN_USE}
    for expected, answer in tables:
        for name, column in expected.items():
            np.testing.assert_array_equal(answer[name], column, err_msg=name)
