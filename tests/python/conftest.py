import importlib.util
import signal
import subprocess
import sys
from pathlib import Path

import pytest

# The Ctrl-C tests need SIGINT to reach Python, here and in the programs the tests start. A run
# started in the background of a non-interactive shell inherits it ignored (Python then installs no
# handler, and its children inherit the ignoring).
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
DEMO_NAMES = ["deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"]
STRETCH_TOOL = ROOT / "tools" / "stretch_replay.py"


def demo_path(name: str) -> Path:
    """A real replay of tests/data; a test whose replay is missing fails with one line naming it."""
    path = DATA / name
    if not path.is_file():
        pytest.fail(f"missing test data: {path}", pytrace=False)
    return path


def stretch(name: str, out: Path, *length: str) -> Path:
    """`name` stretched by tools/stretch_replay.py (`length`: "--repeats", "6" or "--minutes",
    "35") into `out`."""
    done = subprocess.run([sys.executable, str(STRETCH_TOOL), str(demo_path(name)), str(out), *length],
                          capture_output=True, text=True)
    if done.returncode != 0:
        pytest.fail(f"could not stretch {name}: {done.stderr.strip()}", pytrace=False)
    return out


def packet_ticks(path: Path) -> list[int]:
    """The ticks at which a replay records packets: the ticks a stat call can ask for."""
    spec = importlib.util.spec_from_file_location("stretch_replay", STRETCH_TOOL)
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    return tool.packet_ticks(Path(path).read_bytes())


@pytest.fixture(params=DEMO_NAMES)
def demo_file(request) -> Path:
    return demo_path(request.param)


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The test-only extension built from the module's frame and argument sources."""
    from probe_build import build_probe

    return build_probe(tmp_path_factory.mktemp("probe"))
