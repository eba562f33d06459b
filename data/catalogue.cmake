# The catalogue's data: the demo table's metadata, icon and how-to-play texts
# (members of data_steam/tables/demo.qdp, see tables.cmake), the built-in
# preview list data_steam/preview/Tables.qdp and the built-in copy of the
# downloaded data package data_steam/PTSData.qdp.
set(KV_CAT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/catalogue)
set(KV_CAT_OUT ${KV_DATA_OUT}/catalogue)
file(MAKE_DIRECTORY ${KV_CAT_OUT} ${KV_DATA_OUT}/preview)
set(KV_CAT_ICON ${KV_CAT_OUT}/icon.qdt)
add_custom_command(
  OUTPUT ${KV_CAT_ICON}
  COMMAND texwrite build ${KV_CAT_SOURCE}/demo/icon.tex.txt ${KV_CAT_ICON}
  DEPENDS texwrite ${KV_CAT_SOURCE}/demo/icon.tex.txt
  COMMENT "Building the demo table's icon"
  VERBATIM)
# Members of the demo package: name=source.
set(KV_DEMO_META_MEMBERS
    ${KV_CAT_SOURCE}/demo/table.cfg=meta/table.cfg
    ${KV_CAT_ICON}=meta/icon.qdt
    ${KV_CAT_SOURCE}/demo/HTP_en-us.lst=HTP_en-us.lst)
set(KV_DEMO_META_FILES ${KV_CAT_SOURCE}/demo/table.cfg ${KV_CAT_ICON} ${KV_CAT_SOURCE}/demo/HTP_en-us.lst)

set(KV_PREVIEW_PACKAGE ${KV_DATA_OUT}/preview/Tables.qdp)
add_custom_command(
  OUTPUT ${KV_PREVIEW_PACKAGE}
  COMMAND qdpack build ${KV_PREVIEW_PACKAGE} --checked --dir ${KV_CAT_SOURCE}/preview
  DEPENDS qdpack ${KV_CAT_SOURCE}/preview/PreviewTables.cfg
  COMMENT "Packing data_steam/preview/Tables.qdp"
  VERBATIM)

file(GLOB KV_PTS_SOURCES CONFIGURE_DEPENDS ${KV_CAT_SOURCE}/pts/*)
set(KV_PTS_PACKAGE ${KV_DATA_OUT}/PTSData.qdp)
add_custom_command(
  OUTPUT ${KV_PTS_PACKAGE}
  COMMAND qdpack build ${KV_PTS_PACKAGE} --checked --dir ${KV_CAT_SOURCE}/pts
  DEPENDS qdpack ${KV_PTS_SOURCES}
  COMMENT "Packing data_steam/PTSData.qdp"
  VERBATIM)
add_custom_target(demo_catalogue ALL DEPENDS ${KV_CAT_ICON} ${KV_PREVIEW_PACKAGE} ${KV_PTS_PACKAGE})

# The demo table's skin (meta/skin/ of its package, stored): the textures the GUI's
# skin handlers cross-fade the menus' skinnable materials to.
foreach(name gui_skin_back)
  add_custom_command(
    OUTPUT ${KV_CAT_OUT}/skin_${name}.qdt
    COMMAND texwrite build ${KV_CAT_SOURCE}/demo/skin/${name}.tex.txt ${KV_CAT_OUT}/skin_${name}.qdt
    DEPENDS texwrite ${KV_CAT_SOURCE}/demo/skin/${name}.tex.txt
    COMMENT "Building the demo table's skin texture ${name}.qdt"
    VERBATIM)
  # Stored (tables.cmake): the skin load reads them as streams.
  list(APPEND KV_DEMO_SKIN_MEMBERS ${KV_CAT_OUT}/skin_${name}.qdt=meta/skin/${name}.qdt)
  list(APPEND KV_DEMO_META_FILES ${KV_CAT_OUT}/skin_${name}.qdt)
endforeach()
