# The NURBS evaluation benchmark compares with OpenCASCADE's B-spline
# evaluation when its development packages are installed; without them it
# measures the system's own evaluation alone. The libraries are linked by
# file, not through the package's targets, whose link interface names
# development files (threading libraries) that the benchmark does not need.
if(TARGET bench_nurbs_eval)
    find_package(OpenCASCADE QUIET)
    set(_occt_libs)
    if(OpenCASCADE_FOUND)
        foreach(_l TKG3d TKMath TKernel)
            find_library(QX_OCCT_${_l} ${_l} HINTS ${OpenCASCADE_LIBRARY_DIR})
            if(QX_OCCT_${_l})
                list(APPEND _occt_libs ${QX_OCCT_${_l}})
            endif()
        endforeach()
    endif()
    list(LENGTH _occt_libs _n)
    if(_n EQUAL 3)
        target_compile_definitions(bench_nurbs_eval PRIVATE QX_HAVE_OCCT=1)
        target_include_directories(bench_nurbs_eval SYSTEM PRIVATE ${OpenCASCADE_INCLUDE_DIR})
        target_link_libraries(bench_nurbs_eval PRIVATE ${_occt_libs})
    else()
        message(STATUS "OpenCASCADE not found: bench_nurbs_eval runs without its comparison")
    endif()
endif()
