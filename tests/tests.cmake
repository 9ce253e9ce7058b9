# Test fixtures built beside the test programs.

# A driver library that reports a version below the one required.
add_library(quirnt_old MODULE ${CMAKE_SOURCE_DIR}/tests/fixtures/old_driver.c)
set_target_properties(quirnt_old PROPERTIES PREFIX "" OUTPUT_NAME quirnt SUFFIX ".so"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/old_driver)
if(TARGET test_framework)
    add_dependencies(test_framework quirnt_old)
endif()

# The window tests talk to their own X server.
find_package(X11)
if(TARGET test_platform_xvfb AND X11_FOUND)
    target_link_libraries(test_platform_xvfb PRIVATE X11::X11)
    if(TARGET quirmex)
        add_dependencies(test_platform_xvfb quirmex)
    endif()
endif()

# The command-line tests run the program as a process.
if(TARGET test_platform_cli AND TARGET quirmex)
    add_dependencies(test_platform_cli quirmex)
endif()
