"""Ctrl-C against a child process that runs long calls one by one.

The child prints "ready", then for each call "go NAME" before it and
"interrupted NAME" when the call ends in KeyboardInterrupt, and at the end
"same answers" when the interrupted object still answers as before.
"""

import queue
import signal
import subprocess
import sys
import threading
import time

PROTOCOL = ("ready", "go ", "finished ", "interrupted ", "same answers", "answers differ")


def _protocol_lines(stream, lines):
    # Some calls write on native stdout (k_shortest_paths prints a row
    # count): only protocol lines are passed on.
    for line in stream:
        if line.startswith(PROTOCOL):
            lines.put(line.rstrip("\n"))
    lines.put(None)


def _next_line(lines, timeout):
    line = lines.get(timeout=timeout)
    assert line is not None, "the child ended early"
    return line


def interrupt_each_call(code):
    """Runs code in a child, sends SIGINT 0.4 s into every call it announces,
    requires each to end interrupted and the child to end with "same answers";
    returns the seconds from each signal to the child's report, by call."""
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True, bufsize=1)
    lines = queue.Queue()
    reader = threading.Thread(target=_protocol_lines, args=(child.stdout, lines), daemon=True)
    reader.start()
    latencies = {}
    try:
        assert _next_line(lines, 300) == "ready"
        while True:
            line = _next_line(lines, 120)
            if not line.startswith("go "):
                break
            name = line[3:]
            # Long enough for the call to be deep in native code.
            time.sleep(0.4)
            sent = time.perf_counter()
            child.send_signal(signal.SIGINT)
            outcome = _next_line(lines, 30)
            latencies[name] = time.perf_counter() - sent
            assert outcome == f"interrupted {name}"
        assert line == "same answers"
        assert child.wait(60) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        reader.join(10)
        child.stdout.close()
    print("Ctrl-C latencies: " + ", ".join(f"{name} {1e3 * s:.0f} ms" for name, s in latencies.items()))
    return latencies
