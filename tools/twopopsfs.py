"""The former name of twopop.sfs, kept so that scripts that import twopopsfs
go on working: it is that very module."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from twopop import sfs  # noqa: E402

sys.modules[__name__] = sfs
