# Fuzz targets. A reader of user or file input gets tests/fuzz/<name>.cpp,
# a plain `extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t)`,
# and its seeds in tests/fuzz/corpus/<name>/ (shipped files may be named
# below as extra seeds); nothing else needs an edit. Every harness becomes
# fuzz_<name>:
#  - in the ordinary build, linked with replay/main.cpp and run by the ctest
#    test fuzz_<name> once over its seeds, under that build's sanitizers;
#  - with -DQX_FUZZ=ON (clang, `make fuzz`), a libFuzzer program.
option(QX_FUZZ "build the fuzz targets as libFuzzer programs (clang)" OFF)

# Shipped files that seed a target besides its corpus folder.
set(QX_FUZZ_SEEDS_cfg ${CMAKE_SOURCE_DIR}/resources/quirmex.cfg)
set(QX_FUZZ_SEEDS_msg_file ${QX_BIN_DIR}/quirmex.msg)
set(QX_FUZZ_SEEDS_mnu_file ${QX_BIN_DIR}/quirmex.mnu)
set(QX_FUZZ_SEEDS_col_file ${QX_BIN_DIR}/quirmex.col)
set(QX_FUZZ_SEEDS_rescomp_msg ${CMAKE_SOURCE_DIR}/resources/quirmex.msg.txt)
set(QX_FUZZ_SEEDS_rescomp_mnu ${CMAKE_SOURCE_DIR}/resources/quirmex.mnu.txt)
set(QX_FUZZ_SEEDS_rescomp_col ${CMAKE_SOURCE_DIR}/resources/quirmex.col.txt)
# a whole face, where the system has the one the text tests use
if(EXISTS /usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf)
    set(QX_FUZZ_SEEDS_ttf_file /usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf)
endif()

if(QX_FUZZ)
    # the coverage the fuzzer steers by, in everything the targets read
    target_compile_options(qxcore PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(rescomp_core PRIVATE -fsanitize=fuzzer-no-link)
endif()

add_custom_target(qx_fuzz_all)
file(GLOB _fuzz_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
foreach(src ${_fuzz_src})
    get_filename_component(name ${src} NAME_WE)
    set(tgt fuzz_${name})
    set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name} ${QX_FUZZ_SEEDS_${name}})
    if(QX_FUZZ)
        add_executable(${tgt} ${src})
        target_compile_options(${tgt} PRIVATE -fsanitize=fuzzer-no-link)
        target_link_options(${tgt} PRIVATE -fsanitize=fuzzer)
        list(JOIN seeds "\n" _lines)
        file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${_lines}\n")
    else()
        add_executable(${tgt} ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay/main.cpp)
        add_test(NAME ${tgt} COMMAND ${tgt} ${seeds} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        set_tests_properties(${tgt} PROPERTIES TIMEOUT 300
                             ENVIRONMENT "QX_BIN_DIR=${QX_BIN_DIR};QX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
    target_include_directories(${tgt} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/fuzz)
    target_link_libraries(${tgt} PRIVATE qxcore rescomp_core)
    # a harness's own stand-ins (message boxes that would wait) come first
    target_link_options(${tgt} PRIVATE -Wl,--allow-multiple-definition)
    set_target_properties(${tgt} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    foreach(dep quirnt qx_resources)
        if(TARGET ${dep})
            add_dependencies(${tgt} ${dep})
        endif()
    endforeach()
    add_dependencies(qx_fuzz_all ${tgt})
endforeach()
