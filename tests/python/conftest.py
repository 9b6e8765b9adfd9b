from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DEMO_NAMES = ["deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"]


def demo_path(name: str) -> Path:
    for base in (ROOT.parent / "shared" / "demos", Path("/work/shared/demos")):
        if (base / name).exists():
            return base / name
    return ROOT.parent / "shared" / "demos" / name


@pytest.fixture(params=DEMO_NAMES)
def demo_file(request) -> Path:
    return demo_path(request.param)


@pytest.fixture(scope="session")
def probe(tmp_path_factory):
    """The test-only extension built from the module's frame and argument sources."""
    from probe_build import build_probe

    return build_probe(tmp_path_factory.mktemp("probe"))
