"""twopop's readers for Python: twopop.tab reads the tables, summaries and
grids, twopop.sfs the mutations files and their spectra.

    import sys; sys.path.insert(0, "tools")
    from twopop import tab, sfs
"""
