"""The EDK II releases the package is built against, for the Python
scripts, as scripts/release.sh (the one list) gives them: the machine's
default release, each release's GCC tag and tree (.edk2/<RELEASE>/edk2, the
set-up's) and the release whose build tree (build/<RELEASE>/...) holds a
file."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE_SH = os.path.join(ROOT, "scripts", "release.sh")


def _release_sh(*args):
    return subprocess.run([RELEASE_SH] + list(args), check=True, stdout=subprocess.PIPE,
                          text=True).stdout.split()


def releases():
    """The known releases, oldest first."""
    return _release_sh("--list")


def default_release():
    """The release of the machine's distribution (the newest elsewhere)."""
    return _release_sh("--default")[0]


def gcc_tag(release):
    """The tag of the release's GCC tool chain: GCC5 or GCC."""
    return _release_sh("--gcc-tag", release)[0]


def edk2_dir(release=None):
    """The EDK II tree of a release (default: the machine's default release)."""
    return os.path.join(ROOT, ".edk2", release or default_release(), "edk2")


def release_of(path):
    """The release whose build tree (build/<RELEASE>/, links followed) holds
    path, or None."""
    build = os.path.join(os.path.realpath(ROOT), "build") + os.sep
    real = os.path.realpath(path)
    if not real.startswith(build):
        return None
    first = real[len(build):].split(os.sep, 1)[0]
    return first if first in releases() else None
