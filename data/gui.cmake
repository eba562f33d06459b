# The GUI package: the mouse cursor model and the table GUI model, written
# from their descriptions by modelwrite, the countdown's digit textures
# (gui_counter_1 to 3), the menus' icons and the title's logo, built by
# texwrite, packed into data_steam/gui.qdp.
set(KV_GUI_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
set(KV_GUI_OUT ${KV_DATA_OUT}/gui)
set(KV_GUI_PACKAGE ${KV_DATA_OUT}/gui.qdp)
file(MAKE_DIRECTORY ${KV_GUI_OUT})
set(KV_GUI_MEMBERS)
set(KV_GUI_FILES)
foreach(name mouse tablegui)
  add_custom_command(
    OUTPUT ${KV_GUI_OUT}/${name}.qdm
    COMMAND modelwrite ${KV_GUI_SOURCE}/${name}.txt ${KV_GUI_OUT}/${name}.qdm
    DEPENDS modelwrite ${KV_GUI_SOURCE}/${name}.txt ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/models/lit_diffuse.fx
            ${CMAKE_CURRENT_SOURCE_DIR}/shaders/gui_texture.fx ${KV_GUI_EFFECTS_DIR}/gui_fade.fx
    COMMENT "Writing data_steam/gui/${name}.qdm"
    VERBATIM)
  list(APPEND KV_GUI_MEMBERS ${KV_GUI_OUT}/${name}.qdm=${name}.qdm)
  list(APPEND KV_GUI_FILES ${KV_GUI_OUT}/${name}.qdm)
endforeach()
# The connection button's two icons (gui_connection_on and _off) with them.
foreach(name gui_counter_1 gui_counter_2 gui_counter_3 gui_connection_on gui_connection_off
             gui_icon_single_play gui_icon_hotseat gui_icon_leaderboards gui_icon_achievements
             gui_icon_splitscreen gui_icon_hotseat_2 gui_icon_hotseat_3 gui_icon_hotseat_4
             gui_pad_a gui_pad_b gui_skin_back gui_button_back gui_plunger_hint gui_icon_ok gui_icon_cancel
             gui_icon_resume gui_icon_restart gui_icon_rules gui_icon_statistics gui_icon_opmenu
             gui_icon_mainmenu gui_icon_options gui_avatar_default gui_loading_default gui_table_empty
             gui_title_logo gui_loading_ball gui_table_icon gui_badge_trophy gui_badge_tournament gui_badge_first
             gui_badge_new gui_badge_update)
  add_custom_command(
    OUTPUT ${KV_GUI_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_GUI_SOURCE}/${name}.tex.txt ${KV_GUI_OUT}/${name}.qdt
    DEPENDS texwrite ${KV_GUI_SOURCE}/${name}.tex.txt
    COMMENT "Building data_steam/gui/${name}.qdt"
    VERBATIM)
  list(APPEND KV_GUI_MEMBERS ${KV_GUI_OUT}/${name}.qdt=${name}.qdt)
  list(APPEND KV_GUI_FILES ${KV_GUI_OUT}/${name}.qdt)
endforeach()
# The title's backdrop and plates and the how-to-play book's pictures, composed from the
# demo table's textures (textures.cmake).
foreach(name gui_title_back gui_title_studio gui_title_publisher htp_general_01 htp_general_02 htp_general_03)
  add_custom_command(
    OUTPUT ${KV_GUI_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_GUI_SOURCE}/${name}.tex.txt ${KV_GUI_OUT}/${name}.qdt --images ${KV_TEX_OUT}
    DEPENDS texwrite ${KV_GUI_SOURCE}/${name}.tex.txt ${KV_TEX_FILES}
    COMMENT "Building data_steam/gui/${name}.qdt from the table's art"
    VERBATIM)
  list(APPEND KV_GUI_MEMBERS ${KV_GUI_OUT}/${name}.qdt=${name}.qdt)
  list(APPEND KV_GUI_FILES ${KV_GUI_OUT}/${name}.qdt)
endforeach()
# The fonts and the text material library of data/gui_fonts.cmake.
list(APPEND KV_GUI_MEMBERS ${KV_GUI_FONT_MEMBERS})
list(APPEND KV_GUI_FILES ${KV_GUI_FONT_FILES})
# The models and animations of the GUI's movies (gui_movies.cmake).
list(APPEND KV_GUI_MEMBERS ${KV_GUI_MOVIE_RESOURCE_MEMBERS})
add_custom_command(
  OUTPUT ${KV_GUI_PACKAGE}
  COMMAND qdpack build ${KV_GUI_PACKAGE} --checked ${KV_GUI_MEMBERS}
  DEPENDS qdpack ${KV_GUI_FILES} ${KV_GUI_MOVIE_FILES}
  COMMENT "Packing data_steam/gui.qdp"
  VERBATIM)
add_custom_target(demo_gui ALL DEPENDS ${KV_GUI_PACKAGE})
