"""The whole-program cases of programtest.py, a module for each subject,
and what they share (shared.py)."""
