"""Calls of quarn under an address-space limit, as batch schedulers set one, each child process
running its calls one after another and printing what became of each: "ok", or its exception's
type and text. Shared by tests/python/test_memory_limits.py and tools/memory_sweep.py."""

import json
import re
import signal
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

# Every MemoryError of a pass says where it happened: a segment worker, the joining of the
# segments' frames, a thread that could not start, or the member whose allocation failed; by name,
# never by a format that was left unformatted ("out of memory in %.*s").
WHERE = re.compile(r"^(out of memory (in|joining) |cannot start a )[A-Za-z][^%]*$")
# A stat call's: the frame that was being built, or the member whose allocation failed elsewhere.
STAT_WHERE = re.compile(
    r"^out of memory (building the \S+ frame of \S+ \(\d+ rows\)|in Demo\._[^%]*)$")

# The replay's bytes that could not be read into memory: the file is named.
READING = re.compile(r"^Cannot allocate memory: '.+' \(os error 12\)$")
# A buffer of the replay's reading that could not be reserved: its size and what it was for, in
# the command (and packet message) that needed it when the pass names them.
OPTIONAL = r"(Some\(\d+\)|None)"
RESERVING = re.compile(rf"^(command at byte \d+ \(command {OPTIONAL}, tick {OPTIONAL}\): )?"
                       rf"(packet message at bit \d+ \(type {OPTIONAL}\): )?"
                       r"could not reserve \d+ bytes for [a-z -]+$")
# The endings a call under a limit may have.
FINE = ("answer", "named MemoryError", "MemoryError reserving a buffer",
        "MemoryError reading the replay")

# The end of a child's program: `calls` (a dict of name to function) run one after another.
RUN_CALLS = """
out = {}
for name, call in calls.items():
    try:
        call()
        out[name] = "ok"
    except BaseException as error:
        out[name] = [type(error).__name__, str(error)]
print(json.dumps(out))
"""

# The limit set `margin` MB (the program's `margin`) above what the process uses by then.
UNDER_THE_LIMIT = """
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        limit = int(line.split()[1]) * 1024 + (margin << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
""" + RUN_CALLS

# The start of a child's program whose limit, its first argument in MB, is set before anything
# else is imported: the whole process lives under it, as under a scheduler's.
LIMIT_FIRST = """
import json, resource, sys
limit = int(sys.argv[1]) << 20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
"""


@dataclass
class ChildEnd:
    """How a child ended: its exit status (negative: the signal that ended it), the outcome of
    each call when it printed them, and the end of its error output."""
    returncode: int
    outcomes: dict | None
    stderr: str


# The start of a child that reads the file given first as /proc/meminfo, in a mount namespace of
# its own (`unshare -m`, which needs the right to make one): the calls then judge memory as on a
# machine that file describes.
WITH_MEMINFO = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /proc/meminfo && exec "$@"']


def can_show_meminfo(meminfo) -> bool:
    """Whether a child can be shown `meminfo` as its /proc/meminfo."""
    shown = subprocess.run([*WITH_MEMINFO, str(meminfo), "cat", "/proc/meminfo"],
                           capture_output=True, text=True)
    return shown.returncode == 0 and shown.stdout == Path(meminfo).read_text()


def run_child(program, arguments, environment=None, timeout=300, nice=0,
              meminfo=None) -> ChildEnd:
    command = [sys.executable, "-c", program, *map(str, arguments)]
    if meminfo:
        command = [*WITH_MEMINFO, str(meminfo), *command]
    if nice:
        command = ["nice", "-n", str(nice), *command]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              env=environment)
    except subprocess.TimeoutExpired as expired:
        stderr = expired.stderr.decode(errors="replace") if expired.stderr else ""
        return ChildEnd(None, None, stderr[-2000:])
    outcomes = None
    if done.returncode == 0:
        try:
            outcomes = json.loads(done.stdout.strip().splitlines()[-1])
        except (IndexError, ValueError):
            pass
    return ChildEnd(done.returncode, outcomes, done.stderr[-2000:])


def named(text, patterns=(WHERE, STAT_WHERE)):
    return any(pattern.match(text) for pattern in patterns)


def ending(end: ChildEnd, call: str, patterns=(WHERE, STAT_WHERE)) -> str:
    """One of FINE, or what else became of `call` in the child."""
    if end.returncode is None:
        return "timeout"
    if end.outcomes is None or call not in end.outcomes:
        if end.returncode < 0:
            return f"killed by {signal.Signals(-end.returncode).name}"
        last = end.stderr.strip().splitlines()[-1:] or [""]
        return f"exit status {end.returncode}: {last[0][:200]}"
    outcome = end.outcomes[call]
    if outcome == "ok":
        return "answer"
    kind, text = outcome
    if kind == "MemoryError" and named(text, patterns):
        return "named MemoryError"
    if kind == "MemoryError" and RESERVING.match(text):
        return "MemoryError reserving a buffer"
    if kind == "MemoryError" and READING.match(text):
        return "MemoryError reading the replay"
    return f"{kind}: {text[:200]}"
