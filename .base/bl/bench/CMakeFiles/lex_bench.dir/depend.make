# Empty dependencies file for lex_bench.
# This may be replaced when dependencies are built.
