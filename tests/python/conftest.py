from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DEMO_NAMES = ["deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"]


# The shared replays and tools stand beside the checkout, in ../shared.
SHARED = ROOT.parent / "shared"


def demo_path(name: str) -> Path:
    return SHARED / "demos" / name


def stretch_tool() -> Path:
    return SHARED / "tools" / "stretch_demo.py"


@pytest.fixture(params=DEMO_NAMES)
def demo_file(request) -> Path:
    return demo_path(request.param)


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The test-only extension built from the module's frame and argument sources."""
    from probe_build import build_probe

    return build_probe(tmp_path_factory.mktemp("probe"))
