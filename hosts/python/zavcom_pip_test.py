"""pip install of the binding from the source tree into a virtual environment,
offline and with the system's build tools, and the installed package driving
the component through the build tree's runtime.

    zavcom_pip_test.py SOURCE_ROOT BUILD_DIR

Run by CTest with ZAV_REGSVR32 and ZAV_VONARIL_DLL set.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_ROOT, BUILD_DIR = sys.argv[1], sys.argv[2]

CHECK = """
import zavcom, zavcom.vonaril, drovel, adrona
assert zavcom.__file__.startswith(PREFIX), zavcom.__file__
try:
    zavcom.Dispatch("No.Such.Class")
except zavcom.ComError as e:
    assert "CO_E_CLASSSTRING" in str(e), e
obj = zavcom.vonaril.IZavAdi()
print(obj.Logout())
"""


def python_with_wheel():
    """A Python that can build wheels offline (Debian's python3-wheel)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import setuptools, wheel, venv"],
                                     capture_output=True).returncode == 0:
            return python
    return None


class PipInstall(unittest.TestCase):
    def test_install_into_a_venv_and_use_it(self):
        python = python_with_wheel()
        if python is None:
            self.skipTest("no Python with setuptools, wheel and venv")
        with tempfile.TemporaryDirectory() as w:
            src = os.path.join(w, "src")  # pip builds in the tree: use a copy
            shutil.copytree(os.path.join(SOURCE_ROOT, "hosts", "python"), src,
                            ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
            venv = os.path.join(w, "venv")
            subprocess.run([python, "-m", "venv", "--system-site-packages", venv], check=True)
            env = dict(os.environ, ZAV_SOURCE_DIR=SOURCE_ROOT, ZAV_BUILD_DIR=BUILD_DIR,
                       ZAV_CLASS_REGISTRY=os.path.join(w, "classes.reg"))
            env.pop("PYTHONPATH", None)
            r = subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--no-index",
                                "--no-build-isolation", src], capture_output=True, text=True,
                               env=env)
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)
            subprocess.run([os.environ["ZAV_REGSVR32"], "/s", os.environ["ZAV_VONARIL_DLL"]],
                           check=True, env=env)
            r = subprocess.run([os.path.join(venv, "bin", "python"), "-P", "-c",
                                f"PREFIX = {venv!r}\n" + CHECK],
                               capture_output=True, text=True, env=env, cwd=w)
            self.assertEqual(0, r.returncode, r.stdout + r.stderr)
            self.assertEqual("(-100101, 1)", r.stdout.strip())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
