# Support files the program reads at run time, put beside the executable at
# build time so that a fresh build runs with no further step. Every compiled
# or copied support file is an output that qx_resources depends on: add yours
# to QX_RESOURCE_FILES (and its rule) above the target.

set(QX_RESOURCE_FILES)

# Message texts and the colour file, compiled from their editable sources.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.msg
    COMMAND rescomp msg ${CMAKE_SOURCE_DIR}/resources/quirmex.msg.txt ${QX_BIN_DIR}/quirmex.msg
    DEPENDS rescomp ${CMAKE_SOURCE_DIR}/resources/quirmex.msg.txt
    COMMENT "Message file beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.msg)

add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.col
    COMMAND rescomp col ${CMAKE_SOURCE_DIR}/resources/quirmex.col.txt ${QX_BIN_DIR}/quirmex.col
    DEPENDS rescomp ${CMAKE_SOURCE_DIR}/resources/quirmex.col.txt
    COMMENT "Colour file beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.col)

# Menus, form fields and choice lists.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.mnu
    COMMAND rescomp mnu ${CMAKE_SOURCE_DIR}/resources/quirmex.mnu.txt ${QX_BIN_DIR}/quirmex.mnu
    DEPENDS rescomp ${CMAKE_SOURCE_DIR}/resources/quirmex.mnu.txt
    COMMENT "Menu file beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.mnu)

# The default configuration: copied only when the source changes, so that the
# lines the program writes back (WinPos, CharFont) survive a rebuild.
add_custom_command(
    OUTPUT ${QX_BIN_DIR}/quirmex.cfg
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/quirmex.cfg ${QX_BIN_DIR}/quirmex.cfg
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quirmex.cfg
    COMMENT "Configuration file beside the program")
list(APPEND QX_RESOURCE_FILES ${QX_BIN_DIR}/quirmex.cfg)

add_custom_target(qx_resources ALL DEPENDS ${QX_RESOURCE_FILES})
