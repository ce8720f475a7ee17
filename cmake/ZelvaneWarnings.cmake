# The warnings our own code is built with, as one INTERFACE target each of
# our targets links PRIVATE: third-party code (GoogleTest, the picture
# libraries) is built without them.
include_guard(GLOBAL)
add_library(zelvane_warnings INTERFACE)
target_compile_options(zelvane_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
