# Empty compiler generated dependencies file for kavoro_core.
# This may be replaced when dependencies are built.
