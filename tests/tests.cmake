# Test fixtures built beside the test programs.

# A driver library that reports a version below the one required.
add_library(quirnt_old MODULE ${CMAKE_SOURCE_DIR}/tests/fixtures/old_driver.c)
set_target_properties(quirnt_old PROPERTIES PREFIX "" OUTPUT_NAME quirnt SUFFIX ".so"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/old_driver)
if(TARGET test_framework)
    add_dependencies(test_framework quirnt_old)
endif()
