"""shared_mkdtemp: a new folder, as tempfile.mkdtemp makes one, for what a test hands to a process of another user
(a root folder, a socket): TMPDIR may be private (0700), which keeps that user out of everything below it. The
folders lie in one folder of the process under /tmp that every user may search but not list (0711), removed with
what it holds when the process exits."""
import atexit
import os
import shutil
import tempfile

_folder = None


def shared_mkdtemp(prefix):
    global _folder
    if _folder is None:
        _folder = tempfile.mkdtemp(prefix="gx_shared.", dir="/tmp")
        os.chmod(_folder, 0o711)
        owner = os.getpid()
        # Not from a forked child that exits: the folder is its parent's.
        atexit.register(lambda: os.getpid() == owner and shutil.rmtree(_folder, ignore_errors=True))
    return tempfile.mkdtemp(prefix=prefix, dir=_folder)
