"""Runs pytest with the given arguments, its temporary files (tmp_path) in a
fresh folder of its own that is removed at the end."""

import sys
import tempfile

import pytest

with tempfile.TemporaryDirectory(prefix="orvane_pytest_") as folder:
    code = pytest.main(["--basetemp", folder + "/run", *sys.argv[1:]])
sys.exit(code)
