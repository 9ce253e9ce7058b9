# Support files the program reads at run time, put beside the executable at
# build time so that a fresh build runs with no further step. Every compiled
# or copied support file is an output that qx_resources depends on: add yours
# to QX_RESOURCE_FILES (and its rule) above the target.

set(QX_RESOURCE_FILES)

# A support file compiled by rescomp (kind msg, col or mnu) from its
# editable source in resources/.
function(qx_compiled_resource kind source output comment)
    add_custom_command(
        OUTPUT ${QX_BIN_DIR}/${output}
        COMMAND rescomp ${kind} ${CMAKE_SOURCE_DIR}/resources/${source} ${QX_BIN_DIR}/${output}
        DEPENDS rescomp ${CMAKE_SOURCE_DIR}/resources/${source}
        COMMENT "${comment}")
    set(QX_RESOURCE_FILES ${QX_RESOURCE_FILES} ${QX_BIN_DIR}/${output} PARENT_SCOPE)
endfunction()

qx_compiled_resource(msg quirmex.msg.txt quirmex.msg "Message file beside the program")
qx_compiled_resource(col quirmex.col.txt quirmex.col "Colour file beside the program")
qx_compiled_resource(mnu quirmex.mnu.txt quirmex.mnu "Menu file beside the program")
qx_compiled_resource(hlp quirmex.hlp quirmex.hlp "Help file beside the program, checked")
qx_compiled_resource(bmp quirmex.bmp.txt quirmex.bmp "Tool-bar pictures beside the program")

# The default configuration: copied only when the source changes, so that the
# lines the program writes back (WinPos, CharFont) survive a rebuild.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.cfg
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/quirmex.cfg ${QX_BIN_DIR}/quirmex.cfg
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quirmex.cfg
    COMMENT "Configuration file beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.cfg)

# The tool library beside the program.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.tol
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/quirmex.tol ${QX_BIN_DIR}/quirmex.tol
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quirmex.tol
    COMMENT "Tool library beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.tol)

# The plotter descriptions beside the program.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.plt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/quirmex.plt ${QX_BIN_DIR}/quirmex.plt
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quirmex.plt
    COMMENT "Plotter descriptions beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.plt)

# The post task file beside the program.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.pst
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/quirmex.pst ${QX_BIN_DIR}/quirmex.pst
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quirmex.pst
    COMMENT "Post task file beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.pst)

# The material library beside the program.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.mat
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/quirmex.mat ${QX_BIN_DIR}/quirmex.mat
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quirmex.mat
    COMMENT "Material library beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.mat)

# The millimetre tool and material libraries, read in millimetre units.
foreach(_lib quirmex_mm.tol quirmex_mm.mat)
    add_custom_command(
        OUTPUT ${QX_BIN_DIR}/${_lib}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/${_lib} ${QX_BIN_DIR}/${_lib}
        DEPENDS ${CMAKE_SOURCE_DIR}/resources/${_lib}
        COMMENT "Millimetre library ${_lib} beside the program")
    list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/${_lib})
endforeach()

add_custom_target(qx_resources ALL DEPENDS ${QX_RESOURCE_FILES})
