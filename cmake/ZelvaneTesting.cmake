# Registers a GoogleTest program with CTest. Natively each test is its own
# CTest entry; under Wine one entry runs the whole program, because every
# Wine start costs seconds.
function(zelvane_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
