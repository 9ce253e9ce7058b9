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

# The curve stepping benchmark compares with OpenCASCADE's deflection
# stepping and point projection when they are installed.
if(TARGET bench_curve_step)
    find_package(OpenCASCADE QUIET)
    set(_occt_step_libs)
    if(OpenCASCADE_FOUND)
        foreach(_l TKGeomAlgo TKGeomBase TKG3d TKG2d TKMath TKernel)
            find_library(QX_OCCT_STEP_${_l} ${_l} HINTS ${OpenCASCADE_LIBRARY_DIR})
            if(QX_OCCT_STEP_${_l})
                list(APPEND _occt_step_libs ${QX_OCCT_STEP_${_l}})
            endif()
        endforeach()
    endif()
    list(LENGTH _occt_step_libs _n)
    if(_n EQUAL 6)
        target_compile_definitions(bench_curve_step PRIVATE QX_HAVE_OCCT=1)
        target_include_directories(bench_curve_step SYSTEM PRIVATE ${OpenCASCADE_INCLUDE_DIR})
        target_link_libraries(bench_curve_step PRIVATE ${_occt_step_libs})
    else()
        message(STATUS "OpenCASCADE not found: bench_curve_step runs without its comparison")
    endif()
endif()

# The DXF import benchmark measures against dxflib's parse and python3's
# ezdxf when they are installed (libdxflib-dev, python3-ezdxf); without them
# it measures the system's own import alone.
if(TARGET bench_dxf_read)
    find_path(QX_DXFLIB_INCLUDE dl_dxf.h PATH_SUFFIXES dxflib)
    find_library(QX_DXFLIB_LIB dxflib)
    if(QX_DXFLIB_INCLUDE AND QX_DXFLIB_LIB)
        target_compile_definitions(bench_dxf_read PRIVATE QX_HAVE_DXFLIB=1)
        target_include_directories(bench_dxf_read SYSTEM PRIVATE ${QX_DXFLIB_INCLUDE})
        target_link_libraries(bench_dxf_read PRIVATE ${QX_DXFLIB_LIB})
    else()
        message(STATUS "dxflib not found: bench_dxf_read runs without its comparison")
    endif()
    foreach(_py /usr/bin/python3 python3)
        find_program(_qx_py NAMES ${_py} NO_CACHE)
        if(_qx_py)
            execute_process(COMMAND ${_qx_py} -c "import ezdxf" RESULT_VARIABLE _qx_ez OUTPUT_QUIET ERROR_QUIET)
            if(_qx_ez EQUAL 0)
                target_compile_definitions(bench_dxf_read PRIVATE QX_EZDXF_PYTHON="${_qx_py}")
                break()
            endif()
        endif()
        unset(_qx_py)
    endforeach()
endif()

# The offset benchmark measures the polygon clipping library's round offset
# of the same profiles in the same run when it is installed
# (libpolyclipping-dev).
if(TARGET bench_offset_core)
    find_path(QX_CLIPPER_INCLUDE clipper.hpp PATH_SUFFIXES polyclipping)
    find_library(QX_CLIPPER_LIB polyclipping)
    if(QX_CLIPPER_INCLUDE AND QX_CLIPPER_LIB)
        target_compile_definitions(bench_offset_core PRIVATE QX_HAVE_CLIPPER=1)
        target_include_directories(bench_offset_core SYSTEM PRIVATE ${QX_CLIPPER_INCLUDE})
        target_link_libraries(bench_offset_core PRIVATE ${QX_CLIPPER_LIB})
    else()
        message(STATUS "polyclipping not found: bench_offset_core runs without its comparison")
    endif()
endif()

# The command-server benchmark talks to the program through the client's
# library and starts the program itself.
if(TARGET bench_dde_exec)
    target_link_libraries(bench_dde_exec PRIVATE qxddecl)
    if(TARGET quirmex)
        add_dependencies(bench_dde_exec quirmex)
    endif()
endif()
