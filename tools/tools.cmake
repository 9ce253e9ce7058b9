# Resource compilers: programs of the build itself, never installed beside
# the system. rescomp turns the editable sources of resources/ into the
# binary message, colour and menu files.
# The compilers are a library of their own so that the fuzz targets read
# the same code.
add_library(rescomp_core STATIC ${CMAKE_SOURCE_DIR}/tools/rescomp.cpp ${CMAKE_SOURCE_DIR}/tools/rescomp_mnu.cpp
    ${CMAKE_SOURCE_DIR}/tools/rescomp_hlp.cpp ${CMAKE_SOURCE_DIR}/tools/rescomp_bmp.cpp)
target_include_directories(rescomp_core PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(rescomp ${CMAKE_SOURCE_DIR}/tools/rescomp_main.cpp)
target_link_libraries(rescomp PRIVATE rescomp_core)
set_target_properties(rescomp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# The sample post-processor, built with the product and placed beside it:
# the post task file starts it by its bare name.
add_executable(qxpost ${CMAKE_SOURCE_DIR}/tools/qxpost.cpp)
set_target_properties(qxpost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QX_BIN_DIR})
if(TARGET quirmex)
    add_dependencies(quirmex qxpost)
endif()

# The command server's client and its library (the tests and the benchmark
# drive the program through the library), built beside the program.
add_library(qxddecl STATIC ${CMAKE_SOURCE_DIR}/tools/ddecl.cpp ${CMAKE_SOURCE_DIR}/SRC/exchange/dde_place.cpp)
target_include_directories(qxddecl PUBLIC ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/SRC)
add_executable(qxdde ${CMAKE_SOURCE_DIR}/tools/qxdde.cpp)
target_link_libraries(qxdde PRIVATE qxddecl)
set_target_properties(qxdde PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QX_BIN_DIR})
if(TARGET quirmex)
    add_dependencies(quirmex qxdde)
endif()
