"""Runs the module's pytest suite for ctest: exit 77 (skipped) with a message
when pytest, numpy or PIL is not installed for this interpreter."""
import sys

missing = []
for name in ("pytest", "numpy", "PIL"):
    try:
        __import__(name)
    except ImportError:
        missing.append(name)
if missing:
    print(f"skipped: {sys.executable} has no {', '.join(missing)} "
          "(Debian: python3-pytest python3-numpy python3-pil; scripts/install-deps installs them)")
    sys.exit(77)

import pytest

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
