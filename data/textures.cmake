# The demo table's textures: playfield art, plastics and the ball's
# environment map, built from their procedural descriptions by texwrite into
# data_steam/tables/demo/textures/ as engine image files.
set(KV_TEX_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/textures)
set(KV_TEX_OUT ${KV_DATA_OUT}/tables/demo/textures)
file(MAKE_DIRECTORY ${KV_TEX_OUT})
set(KV_TEX_FILES)
foreach(name playfield plastics ball_env wood apron backglass opmenu_left opmenu_right opmenu_select)
  add_custom_command(
    OUTPUT ${KV_TEX_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_TEX_SOURCE}/${name}.tex.txt ${KV_TEX_OUT}/${name}.qdt
    DEPENDS texwrite ${KV_TEX_SOURCE}/${name}.tex.txt
    COMMENT "Building data_steam/tables/demo/textures/${name}.qdt"
    VERBATIM)
  list(APPEND KV_TEX_FILES ${KV_TEX_OUT}/${name}.qdt)
endforeach()
add_custom_target(demo_textures ALL DEPENDS ${KV_TEX_FILES})
