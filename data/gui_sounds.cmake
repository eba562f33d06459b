# The GUI's sounds: synthesised by soundgen from data/gui/sounds/gui_sounds.txt
# and packed into data_steam/gui_sfx.qdp, the package the sound player looks
# GUI sample names up in after the game's sound package.
set(KV_GUI_SOUND_DIR ${CMAKE_BINARY_DIR}/gui_sounds)
set(KV_GUI_SFX_PACKAGE ${KV_DATA_OUT}/gui_sfx.qdp)
set(KV_GUI_SOUND_TEXT ${CMAKE_CURRENT_SOURCE_DIR}/gui/sounds/gui_sounds.txt)
add_custom_command(
  OUTPUT ${KV_GUI_SFX_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KV_GUI_SOUND_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_GUI_SOUND_DIR}
  COMMAND soundgen --from ${KV_GUI_SOUND_TEXT} ${KV_GUI_SOUND_DIR}
  COMMAND qdpack build ${KV_GUI_SFX_PACKAGE} --checked --dir ${KV_GUI_SOUND_DIR}
  DEPENDS soundgen qdpack ${KV_GUI_SOUND_TEXT}
  COMMENT "Synthesising and packing data_steam/gui_sfx.qdp"
  VERBATIM)
add_custom_target(gui_sounds ALL DEPENDS ${KV_GUI_SFX_PACKAGE})
