"""Builds the test-only extension `_probe` from the module's own sources (see probe/probe.cpp)."""

import importlib.util
import subprocess
import sysconfig
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCES = [
    "tests/python/probe/probe.cpp",
    "src/python/frame_handover.cpp",
    "src/python/arg_types.cpp",
    "src/python/binding.cpp",
    "src/core/platform.cpp",
    "src/core/frame/column.cpp",
    "src/core/frame/frame.cpp",
    "src/core/frame/arrow_export.cpp",
]


def build_probe(directory: Path):
    out = directory / ("_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    command = [
        "g++", "-std=gnu++20", "-O1", "-shared", "-fPIC", "-ffp-contract=off",
        f"-I{sysconfig.get_paths()['include']}", f"-I{ROOT / 'src'}",
        *(str(ROOT / source) for source in SOURCES), "-o", str(out),
    ]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError(built.stderr)
    spec = importlib.util.spec_from_file_location("_probe", out)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
