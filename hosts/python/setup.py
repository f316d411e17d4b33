"""Builds zavcom._zavcom for pip (the project's metadata is in pyproject.toml).

Where the COM runtime comes from, first that exists:
  ZAV_BUILD_DIR     a CMake build tree of the components (headers from this
                    checkout, libzavcom.so and libzavcom_module.a from the tree)
  pkg-config zavcom an installed tree (its include/zav and lib)
  build/release     of this checkout
The extension finds libzavcom.so at run time through its RPATH. pybind11's
headers: the pybind11 Python package when present, else the system's
(/usr/include, Debian's pybind11-dev).
"""
import os
import shlex
import subprocess

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ZAV_SOURCE_DIR", os.path.normpath(os.path.join(HERE, "..", "..")))


def runtime():
    build = os.environ.get("ZAV_BUILD_DIR")
    if not build:
        try:
            cflags = subprocess.run(["pkg-config", "--cflags-only-I", "zavcom"], check=True,
                                    capture_output=True, text=True).stdout
            libdir = subprocess.run(["pkg-config", "--variable=libdir", "zavcom"], check=True,
                                    capture_output=True, text=True).stdout.strip()
            includes = [f[2:] for f in shlex.split(cflags)]
            return includes, libdir
        except (OSError, subprocess.CalledProcessError):
            build = os.path.join(SOURCE, "build", "release")
    libdir = os.path.join(build, "platform", "com")
    if not os.path.exists(os.path.join(libdir, "libzavcom.so")):
        raise SystemExit(f"no libzavcom.so in {libdir}: build the components first, or install "
                         "them (pkg-config zavcom), or set ZAV_BUILD_DIR")
    return [SOURCE], libdir


def pybind11_include():
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:
        return []  # /usr/include/pybind11, searched by default


includes, libdir = runtime()
setup(ext_modules=[Extension(
    "zavcom._zavcom",
    sources=[os.path.relpath(os.path.join(HERE, "zavcom", "_zavcom.cc"), HERE)],
    include_dirs=includes + pybind11_include(),
    library_dirs=[libdir],
    libraries=["zavcom", "zavcom_module"],
    runtime_library_dirs=[libdir],
    extra_compile_args=["-std=c++20", "-fvisibility=hidden"],
    language="c++",
)])
