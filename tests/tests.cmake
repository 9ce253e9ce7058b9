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
if(TARGET test_platform AND X11_FOUND)
    target_link_libraries(test_platform PRIVATE X11::X11)
endif()

# The import tests count the entities the store draws instead of drawing them.
if(TARGET test_exchange_dxf)
    target_link_options(test_exchange_dxf PRIVATE -Wl,--wrap=_Z11draw_entityi)
endif()
if(TARGET test_exchange_cadl)
    target_link_options(test_exchange_cadl PRIVATE -Wl,--wrap=_Z11draw_entityi)
endif()
# The shape-font tests record the fonts refused.
if(TARGET test_drafting_text)
    target_link_options(test_drafting_text PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The File-menu command test records the refusals the program shows.
if(TARGET test_exchange_file_cmd)
    target_link_options(test_exchange_file_cmd PRIVATE -Wl,--wrap=_Z13msg_is_devicePKc
        -Wl,--wrap=_Z15msg_open_failedPKc -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The plotter-description tests record the errors instead of showing them.
if(TARGET test_exchange_plot_desc)
    target_link_options(test_exchange_plot_desc PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The STL tests record the errors instead of showing them, and answer the
# question before a file of millions of facets.
if(TARGET test_exchange_stl)
    target_link_options(test_exchange_stl PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi
        -Wl,--wrap=_Z13msg_is_devicePKc -Wl,--wrap=_Z15msg_open_failedPKc -Wl,--wrap=_Z15msg_yes_no_textPKci)
endif()
# The point-import tests record the errors and answer the options forms.
if(TARGET test_exchange_xyz)
    target_link_options(test_exchange_xyz PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi
        -Wl,--wrap=_Z8form_runP9form_itemi -Wl,--wrap=_Z13msg_is_devicePKc -Wl,--wrap=_Z15msg_open_failedPKc)
endif()
# The view tests record the errors a test asks them to instead of showing them.
if(TARGET test_bin_dir)
    target_link_options(test_bin_dir PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The tool-display test records the errors instead of showing them.
if(TARGET test_toolpath_display)
    target_link_options(test_toolpath_display PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The turning command tests feed the roughing crossings it has no rule for.
if(TARGET test_toolpath_lathecmd)
    target_link_options(test_toolpath_lathecmd PRIVATE
        -Wl,--wrap=_Z17ofs_find_crossingP10bucket_ctxP8ofs_pairP13bucket_cursorS4_i)
endif()
# The pocket command tests lose a pass through the offset clean-up.
if(TARGET test_toolpath_pocketcmd)
    target_link_options(test_toolpath_pocketcmd PRIVATE
        -Wl,--wrap=_Z9ofs_cleanP10bucket_ctxS0_S0_P9tp_streamP11bucket_loopjid)
endif()
# The stored-curve tests log the writers' drawing calls in order.
if(TARGET test_curves_stored)
    target_link_options(test_curves_stored PRIVATE -Wl,--wrap=_Z11draw_entityi
        -Wl,--wrap=_Z14draw_vector_cbP8draw_seg
        -Wl,--wrap=_Z11dl_traverseP8view_recjjPFiP8draw_segE)
endif()
# The tool-path tests tilt the construction view the stream reads and set
# the multi-axis kind and rotary mode the writers read.
if(TARGET test_toolpath_core)
    target_link_options(test_toolpath_core PRIVATE -Wl,--wrap=_Z11view_activev
        -Wl,--wrap=_Z16nc_axis_mode_getPiS_)
endif()
# The named-record pick lists run beside the command table and the start-up
# without the NC command group and its settings.
if(TARGET test_framework_pick_store)
    target_link_options(test_framework_pick_store PRIVATE -Wl,--wrap=_Z16nc_cut_menu_loopv
        -Wl,--wrap=_Z16nc_form_defaultsv)
endif()
# The cut-menu tests script the menus, the prompt line and the forms.
if(TARGET test_toolpath_nc)
    target_link_options(test_toolpath_nc PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi
        -Wl,--wrap=_Z16msg_prompt2_argsiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_pushv -Wl,--wrap=_Z14msg_prompt_popv
        -Wl,--wrap=_Z17menu_set_text_msgii -Wl,--wrap=_Z9menu_backv -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z19form_on_refresh_setiPFvvE -Wl,--wrap=_Z21form_on_refresh_resetv
        -Wl,--wrap=_Z19form_disable_fieldsPKi -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The curve pick test lays the screen over the world by hand.
if(TARGET test_curves_object)
    target_link_options(test_curves_object PRIVATE -Wl,--wrap=_Z12view_currentv
        -Wl,--wrap=_Z19view_inverse_ensurev -Wl,--wrap=_Z14view_project_fPKfPfS0_)
endif()
# The surface attribute tests fill the line-count form.
if(TARGET test_surfaces_attr)
    target_link_options(test_surfaces_attr PRIVATE -Wl,--wrap=_Z8form_runP9form_itemi)
endif()
# The shared programs hold tests that run the program as a process.
if(TARGET quirmex)
    foreach(_t ${QX_SHARED_TEST_PROGRAMS})
        add_dependencies(${_t} quirmex)
    endforeach()
endif()
# The chain tests script the branch menu and log the error messages shown.
if(TARGET test_kernel_chains)
    target_link_options(test_kernel_chains PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# Point entry scripts the coordinate form and logs the errors and prompts.
if(TARGET test_framework_point_entry)
    target_link_options(test_framework_point_entry PRIVATE -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi)
endif()
# The curve range tests fail the display rebuild on demand.
if(TARGET test_curves_range)
    target_link_options(test_curves_range PRIVATE -Wl,--wrap=_Z8dl_buildjjj)
endif()
# The offset and pocket tests measure against a polygon clipping library's
# offsets and openings (Debian libpolyclipping-dev, tests only; never linked
# into the product).
if(TARGET test_toolpath_pocket OR TARGET test_toolpath_offset)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QX_POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
    foreach(_t test_toolpath_pocket test_toolpath_offset)
        if(TARGET ${_t})
            target_compile_definitions(${_t} PRIVATE QX_HAVE_CLIPPER=1)
            target_link_libraries(${_t} PRIVATE PkgConfig::QX_POLYCLIPPING)
        endif()
    endforeach()
endif()
# The execute commands record their boxes; the back-plot its messages.
if(TARGET test_exchange_dde_exec)
    target_link_options(test_exchange_dde_exec PRIVATE -Wl,--wrap=_Z9error_boxiPKcz
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
if(TARGET test_exchange_dde_bp)
    target_link_options(test_exchange_dde_bp PRIVATE -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi)
endif()
# The command-server tests drive the program through the shipped client's library.
if(TARGET test_exchange)
    target_link_libraries(test_exchange PRIVATE qxddecl)
    if(TARGET qxdde)
        add_dependencies(test_exchange qxdde)
    endif()
endif()
# The geometric oracles of these programs (brute-force distances, rasters,
# dense sampling) run long enough unoptimised to be worth optimising.
# (An optimised source cannot use the unoptimised precompiled header.)
foreach(t test_toolpath_pocket test_toolpath_pocketcmd)
    if(TARGET ${t})
        target_compile_options(${t} PRIVATE $<$<CONFIG:Debug>:-O1>)
        set_target_properties(${t} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endforeach()
file(GLOB _qx_turn_src ${CMAKE_SOURCE_DIR}/tests/toolpath/turning/*.cpp
     ${CMAKE_SOURCE_DIR}/tests/toolpath/turnrun/*.cpp)
if(_qx_turn_src)
    set_source_files_properties(${_qx_turn_src} PROPERTIES
        COMPILE_OPTIONS $<$<CONFIG:Debug>:-O1> SKIP_PRECOMPILE_HEADERS ON)
endif()
# The three-element circle and chamfer tests record the construction
# failures instead of waiting for a key.
if(TARGET test_construct_circ3)
    target_link_options(test_construct_circ3 PRIVATE -Wl,--wrap=_Z14msg_error_textiPKcz)
endif()
# lld wraps a call inside the object that defines the function too, GNU ld
# only calls between objects; the wrapping tests were written for the latter.
if(QX_HAVE_LLD)
    get_property(_qx_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_qx_targets})
        get_target_property(_opts ${_t} LINK_OPTIONS)
        if(_opts AND "${_opts}" MATCHES "--wrap=")
            target_link_options(${_t} PRIVATE -fuse-ld=bfd)
        endif()
    endforeach()
endif()
# The fillet tests go on past the error messages without a key press; the
# curve menu's menus and form are answered from a script.
if(TARGET test_construct_fillet)
    target_link_options(test_construct_fillet PRIVATE -Wl,--wrap=_Z17wait_key_or_clickj
        -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi)
endif()
# The print tests also run the program as a process.
if(TARGET test_exchange_print AND TARGET quirmex)
    add_dependencies(test_exchange_print quirmex)
endif()
# The curve commands' menus, forms, points and messages are answered from a script.
if(TARGET test_construct_curve_cmds)
    target_link_options(test_construct_curve_cmds PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi -Wl,--wrap=_Z10pt_in_get2ijP4vec3
        -Wl,--wrap=_Z9pt_in_geti)
endif()
# Control-point editing and the NURBS curve changes: menus, forms, points and
# messages answered from a script.
if(TARGET test_construct_ctrl_edit)
    target_link_options(test_construct_ctrl_edit PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi -Wl,--wrap=_Z10pt_in_get2ijP4vec3)
endif()
# Division and spline node editing: menus, forms, points, popups and
# messages answered from a script.
if(TARGET test_construct_divide_node)
    target_link_options(test_construct_divide_node PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z9pt_in_geti -Wl,--wrap=_Z17wait_key_or_clickj
        -Wl,--wrap=_Z16msg_show_at_argsiiiPK7msg_argi)
endif()
# Surface attributes, point lists and surface groups: menus, forms, points,
# messages and the boundary picker answered from a script.
if(TARGET test_construct_surf_plist)
    target_link_options(test_construct_surf_plist PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z10pt_in_get2ijP4vec3
        -Wl,--wrap=_Z8bnd_pickP8surf_objij)
endif()
# The NURBS surface commands script their menus, forms and points and log
# the messages and prompts shown.
if(TARGET test_surfaces_surf_points)
    target_link_options(test_surfaces_surf_points PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi
        -Wl,--wrap=_Z10pt_in_get2ijP4vec3 -Wl,--wrap=_Z19form_on_refresh_setiPFvvE
        -Wl,--wrap=_Z19form_disable_fieldsPKi)
endif()
# The loft's alignment form answered and its messages recorded.
if(TARGET test_surfaces_loft)
    target_link_options(test_surfaces_loft PRIVATE -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi)
endif()
# The surface intersection and fillet commands' menus, forms, points and
# messages are answered from a script.
if(TARGET test_construct_ssi_cmds)
    target_link_options(test_construct_ssi_cmds PRIVATE -Wl,--wrap=_Z4menuiiiz -Wl,--wrap=_Z8form_runP9form_itemi
        -Wl,--wrap=_Z14msg_error_argsiiPK7msg_argi -Wl,--wrap=_Z15msg_prompt_argsiPK7msg_argi
        -Wl,--wrap=_Z10pt_in_get2ijP4vec3 -Wl,--wrap=_Z19form_disable_fieldsPKi)
    if(QX_HAVE_LLD)
        target_link_options(test_construct_ssi_cmds PRIVATE -fuse-ld=bfd)
    endif()
endif()
