"""Faults for the Dask tests, imported by the workers too (the tests' folder
is on their PYTHONPATH)."""

import os
import signal

from distributed.diagnostics.plugin import WorkerPlugin


class KillOnce(WorkerPlugin):
    """Kills its worker process with SIGKILL as that worker starts its
    `after`-th conversion task: once per run (the marker file says it
    happened), so the worker that replaces it lives."""

    def __init__(self, marker, after):
        self.marker = marker
        self.after = after
        self.started = 0

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing" or not str(key).startswith("quorvel-convert-"):
            return
        self.started += 1
        if self.started != self.after:
            return
        try:
            fd = os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            return
        os.write(fd, b"%d\n" % os.getpid())
        os.close(fd)
        os.kill(os.getpid(), signal.SIGKILL)
