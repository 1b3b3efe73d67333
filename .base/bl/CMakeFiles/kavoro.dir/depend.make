# Empty dependencies file for kavoro.
# This may be replaced when dependencies are built.
