"""The README keeps its word: its Python examples run as written, and every file or folder of the
tree that it names exists."""
import os
import re
import subprocess
import sys

from conftest import ROOT
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog

README = ROOT / "README.md"
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)
# A path into the tree, as the README writes one: from a top folder of the checkout on.
TREE_PATH = re.compile(r"(?<![\w./~$-])((?:src|python|tests|docs|scripts|tools|bench|fuzz|\.ci)/[\w./-]*)")


def readme() -> str:
    return README.read_text(encoding="utf-8")


def programs() -> list[str]:
    """The README's Python blocks as programs: a block that starts with an import starts a new
    program, any other continues the one before (the examples use the Demo opened above them)."""
    found: list[str] = []
    for language, body in FENCE.findall(readme()):
        if language != "python":
            continue
        if body.startswith(("import ", "from ")) or not found:
            found.append(body)
        else:
            found[-1] += "\n" + body
    return found


def test_the_python_examples_run_as_written(tmp_path):
    # The catalog the README tells the reader to install, made as the stat tests make theirs.
    root = tmp_path / "quarn-data"
    heroes, abilities = replay_records()
    write_stat_catalog(root / "10524", heroes, abilities, value_types=REPLAY_VALUE_TYPES,
                       states={str(n): f"MODIFIER_STATE_S{n}" for n in range(0, 96, 2)})
    examples = programs()
    assert len(examples) >= 2  # the walk through one replay, and the many-replays program
    for number, program in enumerate(examples):
        script = tmp_path / f"readme_example_{number}.py"
        script.write_text(program, encoding="utf-8")
        done = subprocess.run([sys.executable, str(script)], cwd=ROOT, capture_output=True,
                              text=True, timeout=600, env={**os.environ, "QUARN_DATA_DIR": str(root)})
        assert done.returncode == 0, f"README example {number} fails:\n{program}\n{done.stderr[-3000:]}"


# The documents a reader is sent to from the README, each naming paths of the tree.
DOCUMENTS = (README, ROOT / "docs" / "development.md", ROOT / "tests" / "data" / "README.md")


def test_every_path_the_documents_name_exists():
    named = set()
    for document in DOCUMENTS:
        text = document.read_text(encoding="utf-8")
        named |= {path.rstrip(".,:;") for path in TREE_PATH.findall(text)}
        # A link is relative to its document's folder.
        named |= {str((document.parent / link).resolve().relative_to(ROOT))
                  for link in re.findall(r"\]\(([^)#]+)\)", text) if "://" not in link}
    assert len(named) >= 10, named
    missing = sorted(path for path in named if not (ROOT / path).exists())
    assert not missing, missing


def test_every_link_to_a_section_finds_its_heading():
    text = readme()
    headings = {re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
                for title in re.findall(r"^#+ (.+)$", text, re.MULTILINE)}
    anchors = set(re.findall(r"\]\(#([^)]+)\)", text))
    assert anchors and anchors <= headings, anchors - headings


def test_the_dataset_table_has_every_dataset():
    from _quarn import Demo

    table = re.search(r"^\| dataset \|.*?\n\n", readme(), re.MULTILINE | re.DOTALL)
    assert table, "the README has no dataset table"
    rows = re.findall(r"^\| `(\w+)` \|", table.group(0), re.MULTILINE)
    assert sorted(rows) == sorted([*Demo.available_datasets(), "players"])
