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
# The pick-list tests keep doubles of the design and view calls; the command
# table now reaches the settings forms and through them the real ones.
# The fuzz harnesses share one entry name: built together only to be
# compiled; their corpora are replayed by the tests that include them.
foreach(_t test_exchange_dxf test_framework_pick_store test_fuzz)
    if(TARGET ${_t})
        target_link_options(${_t} PRIVATE -Wl,--allow-multiple-definition)
    endif()
endforeach()
