"""The README's install command: the python component into a fresh prefix, imported by a
fresh interpreter that sees only the installed package (no build tree on its path)."""
import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("IVS_QR_BUILD_DIR")
CMAKE = os.environ.get("IVS_QR_CMAKE", "cmake")


@pytest.mark.skipif(not BUILD, reason="IVS_QR_BUILD_DIR (set by ctest) names no build to install from")
def test_install_component_python(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([CMAKE, "--install", BUILD, "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    site = prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "site-packages"
    script = (
        "import ivs_qr, numpy as np, sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "from conftest import symbol\n"
        "print(ivs_qr.__file__)\n"
        "print(ivs_qr.read(symbol('installed'))[0].text)\n")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    out = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], env=env, check=True,
                         capture_output=True, text=True, cwd=tmp_path).stdout.split("\n")
    assert out[0] == str(site / "ivs_qr" / "__init__.py")
    assert out[1] == "installed"
    installed = sorted(p.name for p in (site / "ivs_qr").iterdir())
    assert "libivs_qr.so.1" in installed and "libivs_qr_host.so.1" in installed
