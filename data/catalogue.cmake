# The catalogue's data: the demo table's metadata, icon, preview, loading
# picture and how-to-play texts
# (members of data_steam/tables/demo.qdp, see tables.cmake), the built-in
# preview list data_steam/preview/Tables.qdp and the built-in copy of the
# downloaded data package data_steam/PTSData.qdp.
set(KV_CAT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/catalogue)
set(KV_CAT_OUT ${KV_DATA_OUT}/catalogue)
file(MAKE_DIRECTORY ${KV_CAT_OUT} ${KV_DATA_OUT}/preview)
set(KV_CAT_ICON ${KV_CAT_OUT}/icon.qdt)
# The icon, the table screen's preview and the loading picture are composed
# from the table's own textures (textures.cmake): small images, cheap to make.
set(KV_CAT_ART)
foreach(name icon preview loading)
  add_custom_command(
    OUTPUT ${KV_CAT_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_CAT_SOURCE}/demo/${name}.tex.txt ${KV_CAT_OUT}/${name}.qdt --images ${KV_TEX_OUT}
    DEPENDS texwrite ${KV_CAT_SOURCE}/demo/${name}.tex.txt ${KV_TEX_FILES}
    COMMENT "Building the demo table's ${name}.qdt from its art"
    VERBATIM)
  list(APPEND KV_CAT_ART ${KV_CAT_OUT}/${name}.qdt)
endforeach()
# Members of the demo package: name=source.
set(KV_DEMO_META_MEMBERS
    ${KV_CAT_SOURCE}/demo/table.cfg=meta/table.cfg
    ${KV_CAT_ICON}=meta/icon.qdt
    ${KV_CAT_SOURCE}/demo/HTP_en-us.lst=HTP_en-us.lst
    ${KV_CAT_SOURCE}/demo/HTP_de-de.lst=HTP_de-de.lst)
# Stored (tables.cmake): the screens read these pictures as image streams.
set(KV_DEMO_STORED_META ${KV_CAT_OUT}/preview.qdt=meta/preview.qdt ${KV_CAT_OUT}/loading.qdt=meta/loading.qdt)
set(KV_DEMO_META_FILES ${KV_CAT_SOURCE}/demo/table.cfg ${KV_CAT_ART} ${KV_CAT_SOURCE}/demo/HTP_en-us.lst
    ${KV_CAT_SOURCE}/demo/HTP_de-de.lst)

# The preview entries' own tile pictures (their names and states) go with it.
set(KV_FILLER_ICONS)
foreach(name filler_a filler_b filler_c)
  add_custom_command(
    OUTPUT ${KV_CAT_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_CAT_SOURCE}/fillers/${name}.tex.txt ${KV_CAT_OUT}/${name}.qdt
    DEPENDS texwrite ${KV_CAT_SOURCE}/fillers/${name}.tex.txt
    COMMENT "Building the preview tile ${name}.qdt"
    VERBATIM)
  list(APPEND KV_FILLER_ICONS ${KV_CAT_OUT}/${name}.qdt)
endforeach()
set(KV_PREVIEW_PACKAGE ${KV_DATA_OUT}/preview/Tables.qdp)
add_custom_command(
  OUTPUT ${KV_PREVIEW_PACKAGE}
  COMMAND qdpack build ${KV_PREVIEW_PACKAGE} --checked --dir ${KV_CAT_SOURCE}/preview
          ${KV_CAT_OUT}/filler_a.qdt=filler_a.qdt ${KV_CAT_OUT}/filler_b.qdt=filler_b.qdt
          ${KV_CAT_OUT}/filler_c.qdt=filler_c.qdt
  DEPENDS qdpack ${KV_CAT_SOURCE}/preview/PreviewTables.cfg ${KV_FILLER_ICONS}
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
add_custom_target(demo_catalogue ALL DEPENDS ${KV_CAT_ART} ${KV_PREVIEW_PACKAGE} ${KV_PTS_PACKAGE})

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
