file(REMOVE_RECURSE
  "libkavoro_core.a"
)
