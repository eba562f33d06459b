# The game's text lists: the GUI list and the lists every table shares, one
# ".lst" file per language, packed into data_steam/txt.qdp.
set(KV_TEXT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/text)
set(KV_TEXT_PACKAGE ${KV_DATA_OUT}/txt.qdp)
file(GLOB_RECURSE KV_TEXT_LISTS CONFIGURE_DEPENDS ${KV_TEXT_SOURCE}/*.lst)
add_custom_command(
  OUTPUT ${KV_TEXT_PACKAGE}
  COMMAND qdpack build ${KV_TEXT_PACKAGE} --checked --dir ${KV_TEXT_SOURCE}
  DEPENDS qdpack ${KV_TEXT_LISTS}
  COMMENT "Packing data_steam/txt.qdp"
  VERBATIM)
add_custom_target(demo_text ALL DEPENDS ${KV_TEXT_PACKAGE})
