# Empty dependencies file for gc_bench.
# This may be replaced when dependencies are built.
