# Empty custom commands generated dependencies file for kavoro_tables.
# This may be replaced when dependencies are built.
