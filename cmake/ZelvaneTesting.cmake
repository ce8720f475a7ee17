# Registers a GoogleTest program with CTest. Natively each test is its own
# CTest entry; under Wine one entry runs the whole program, because every
# Wine start costs seconds.
function(zelvane_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${ZELVANE_WINE_SLOT} wine $<TARGET_FILE:${target}> --gtest_color=no)
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
    zelvane_wine_tests(${target})
  else()
    # The slowest case takes about 15 s on a busy 2-core machine.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# Tests under Wine run side by side, each in a Wine slot of its own (a copy
# of the prefix and an X display, scripts/wine-session.sh: start_wine_slots)
# that CTest hands out as the resource "wine" (ctest -j N --resource-spec-file
# build/wine-slots/resources.json, as scripts/test.sh runs them). Their
# commands start with ${ZELVANE_WINE_SLOT}, which enters the slot.
set(ZELVANE_WINE_SLOT bash ${PROJECT_SOURCE_DIR}/scripts/wine-slot.sh)
function(zelvane_wine_tests)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS wine:1)
endfunction()
