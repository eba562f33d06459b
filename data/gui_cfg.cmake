# The GUI configuration package: the start-up file, the palette and the
# default layers, with their mirrored variants under mirrored/, packed from
# data/gui/cfg/ into data_steam/gui_cfg.qdp, and the GUI's movies
# (gui_movies.cmake).
file(GLOB_RECURSE KV_GUI_CFG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/cfg/*.cfg)
add_custom_command(
  OUTPUT ${KV_DATA_OUT}/gui_cfg.qdp
  COMMAND qdpack build ${KV_DATA_OUT}/gui_cfg.qdp --checked --dir ${CMAKE_CURRENT_SOURCE_DIR}/gui/cfg
          ${KV_GUI_MOVIE_CFG_MEMBERS}
  DEPENDS qdpack ${KV_GUI_CFG_SOURCES} ${KV_GUI_MOVIE_FILES}
  COMMENT "Packing data_steam/gui_cfg.qdp"
  VERBATIM)
add_custom_target(demo_gui_cfg ALL DEPENDS ${KV_DATA_OUT}/gui_cfg.qdp)
