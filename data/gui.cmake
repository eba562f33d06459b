# The GUI package: the mouse cursor model, written from its description by
# modelwrite and packed into data_steam/gui.qdp.
set(KV_GUI_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
set(KV_GUI_OUT ${KV_DATA_OUT}/gui)
set(KV_GUI_PACKAGE ${KV_DATA_OUT}/gui.qdp)
file(MAKE_DIRECTORY ${KV_GUI_OUT})
add_custom_command(
  OUTPUT ${KV_GUI_OUT}/mouse.qdm
  COMMAND modelwrite ${KV_GUI_SOURCE}/mouse.txt ${KV_GUI_OUT}/mouse.qdm
  DEPENDS modelwrite ${KV_GUI_SOURCE}/mouse.txt ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/models/lit_diffuse.fx
  COMMENT "Writing data_steam/gui/mouse.qdm"
  VERBATIM)
add_custom_command(
  OUTPUT ${KV_GUI_PACKAGE}
  COMMAND qdpack build ${KV_GUI_PACKAGE} --checked ${KV_GUI_OUT}/mouse.qdm=mouse.qdm
  DEPENDS qdpack ${KV_GUI_OUT}/mouse.qdm
  COMMENT "Packing data_steam/gui.qdp"
  VERBATIM)
add_custom_target(demo_gui ALL DEPENDS ${KV_GUI_PACKAGE})
