# Empty compiler generated dependencies file for pool_bench.
# This may be replaced when dependencies are built.
