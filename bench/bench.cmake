# The NURBS evaluation benchmark compares with OpenCASCADE's B-spline
# evaluation when its development packages are installed; without them it
# measures the system's own evaluation alone.
if(TARGET bench_nurbs_eval)
    find_package(OpenCASCADE QUIET)
    if(OpenCASCADE_FOUND AND TARGET TKG3d)
        target_compile_definitions(bench_nurbs_eval PRIVATE QX_HAVE_OCCT=1)
        target_include_directories(bench_nurbs_eval SYSTEM PRIVATE ${OpenCASCADE_INCLUDE_DIR})
        target_link_libraries(bench_nurbs_eval PRIVATE TKG3d TKMath TKernel)
    else()
        message(STATUS "OpenCASCADE not found: bench_nurbs_eval runs without its comparison")
    endif()
endif()
