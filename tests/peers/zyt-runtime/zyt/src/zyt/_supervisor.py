"""Stand-in for the shipped runtime, run as `python -m zyt._supervisor`."""
import os
import sys

sys.dont_write_bytecode = True

sys.path.insert(0, os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "..")))
import stand_in_runtime  # noqa: E402

sys.exit(stand_in_runtime.run())
