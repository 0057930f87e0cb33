"""The former name of twopop.tab, kept so that scripts that import twopoptab
go on working: it is that very module."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from twopop import tab  # noqa: E402

sys.modules[__name__] = tab
