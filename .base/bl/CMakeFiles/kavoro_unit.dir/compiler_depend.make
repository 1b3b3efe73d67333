# Empty compiler generated dependencies file for kavoro_unit.
# This may be replaced when dependencies are built.
