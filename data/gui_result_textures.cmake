# The textures of the result and trophy screens: the hot-seat result's rank
# medals (gui_rank_gold, _silver, _bronze) and the trophy screen's locked
# trophy (gui_trophy_locked), built by texwrite from their screens' folders
# and packed with the GUI's resources in data_steam/gui.qdp (gui.cmake takes
# them with the movies' resources).
set(KV_RESULT_TEX_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/gui/screens/hotseat_result)
set(KV_RESULT_TEX_OUT ${KV_DATA_OUT}/gui/screens/hotseat_result)
file(MAKE_DIRECTORY ${KV_RESULT_TEX_OUT})
foreach(name gui_rank_gold gui_rank_silver gui_rank_bronze)
  add_custom_command(
    OUTPUT ${KV_RESULT_TEX_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_RESULT_TEX_SOURCE}/${name}.tex.txt ${KV_RESULT_TEX_OUT}/${name}.qdt
    DEPENDS texwrite ${KV_RESULT_TEX_SOURCE}/${name}.tex.txt
    COMMENT "Building data_steam/gui/${name}.qdt"
    VERBATIM)
  list(APPEND KV_GUI_MOVIE_RESOURCE_MEMBERS ${KV_RESULT_TEX_OUT}/${name}.qdt=${name}.qdt)
  list(APPEND KV_GUI_MOVIE_FILES ${KV_RESULT_TEX_OUT}/${name}.qdt)
endforeach()
set(KV_TROPHY_TEX_OUT ${KV_DATA_OUT}/gui/screens/trophies)
file(MAKE_DIRECTORY ${KV_TROPHY_TEX_OUT})
add_custom_command(
  OUTPUT ${KV_TROPHY_TEX_OUT}/gui_trophy_locked.qdt
  COMMAND texwrite build ${CMAKE_CURRENT_SOURCE_DIR}/gui/screens/trophies/gui_trophy_locked.tex.txt
          ${KV_TROPHY_TEX_OUT}/gui_trophy_locked.qdt
  DEPENDS texwrite ${CMAKE_CURRENT_SOURCE_DIR}/gui/screens/trophies/gui_trophy_locked.tex.txt
  COMMENT "Building data_steam/gui/gui_trophy_locked.qdt"
  VERBATIM)
list(APPEND KV_GUI_MOVIE_RESOURCE_MEMBERS ${KV_TROPHY_TEX_OUT}/gui_trophy_locked.qdt=gui_trophy_locked.qdt)
list(APPEND KV_GUI_MOVIE_FILES ${KV_TROPHY_TEX_OUT}/gui_trophy_locked.qdt)
