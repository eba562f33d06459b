# The GUI's fonts: each description in data/gui/fonts/ rasterised by fontgen
# at the sizes the screens use, as "<name><size>.qdf" members of
# data_steam/gui.qdp (the GUI font folder), which data/gui.cmake packs.
set(KV_GUI_FONT_SIZES 16 24 32 48)
set(KV_GUI_FONT_OUT ${KV_DATA_OUT}/gui_fonts)
file(MAKE_DIRECTORY ${KV_GUI_FONT_OUT})
file(GLOB KV_GUI_FONT_TEXTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/text/*.lst
     ${CMAKE_CURRENT_SOURCE_DIR}/text/*/*.lst)
set(KV_GUI_FONT_MEMBERS)
set(KV_GUI_FONT_FILES)
foreach(face sans)
  foreach(size IN LISTS KV_GUI_FONT_SIZES)
    set(out ${KV_GUI_FONT_OUT}/${face}${size}.qdf)
    add_custom_command(
      OUTPUT ${out}
      COMMAND fontgen build ${CMAKE_CURRENT_SOURCE_DIR}/gui/fonts/${face}.txt ${size} ${out}
      DEPENDS fontgen ${CMAKE_CURRENT_SOURCE_DIR}/gui/fonts/${face}.txt ${KV_GUI_FONT_TEXTS}
      COMMENT "Rasterising data_steam/gui_fonts/${face}${size}.qdf"
      VERBATIM)
    list(APPEND KV_GUI_FONT_MEMBERS ${out}=${face}${size}.qdf)
    list(APPEND KV_GUI_FONT_FILES ${out})
  endforeach()
endforeach()
# The text material library beside them.
add_custom_command(
  OUTPUT ${KV_GUI_FONT_OUT}/text.qdm
  COMMAND modelwrite ${CMAKE_CURRENT_SOURCE_DIR}/gui/fonts/text.txt ${KV_GUI_FONT_OUT}/text.qdm
  DEPENDS modelwrite ${CMAKE_CURRENT_SOURCE_DIR}/gui/fonts/text.txt ${CMAKE_CURRENT_SOURCE_DIR}/gui/fonts/gui_text.fx
  COMMENT "Writing data_steam/gui_fonts/text.qdm"
  VERBATIM)
list(APPEND KV_GUI_FONT_MEMBERS ${KV_GUI_FONT_OUT}/text.qdm=text.qdm)
list(APPEND KV_GUI_FONT_FILES ${KV_GUI_FONT_OUT}/text.qdm)
add_custom_target(demo_gui_fonts ALL DEPENDS ${KV_GUI_FONT_FILES})
