# CMake generated Testfile for 
# Source directory: /work/wt/mends/.base/bench
# Build directory: /work/wt/mends/.base/bl/bench
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
