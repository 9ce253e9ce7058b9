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

# The import tests count drawn entities with a double of draw_entity, which
# the core library now defines too: the test's own definition is the one kept.
if(TARGET test_exchange_dxf)
    target_link_options(test_exchange_dxf PRIVATE -Wl,--allow-multiple-definition)
endif()
