import importlib


def test_package_and_extension_import():
    quarn = importlib.import_module("quarn")
    ext = importlib.import_module("_quarn")
    assert quarn is not None and ext.__name__ == "_quarn"
