# Resource compilers: programs of the build itself, never installed beside
# the system. rescomp turns the editable sources of resources/ into the
# binary message, colour and menu files.
add_executable(rescomp ${CMAKE_SOURCE_DIR}/tools/rescomp.cpp ${CMAKE_SOURCE_DIR}/tools/rescomp_mnu.cpp
    ${CMAKE_SOURCE_DIR}/tools/rescomp_hlp.cpp ${CMAKE_SOURCE_DIR}/tools/rescomp_bmp.cpp)
set_target_properties(rescomp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
