# The demo table's playfield collision mesh, built from its description by
# the collision-grid builder.
set(KV_PLAYFIELD_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/playfield/playfield.txt)
set(KV_PLAYFIELD_OUT ${KV_DATA_OUT}/tables/demo/playfield.col)
file(MAKE_DIRECTORY ${KV_DATA_OUT}/tables/demo)
add_custom_command(
  OUTPUT ${KV_PLAYFIELD_OUT}
  COMMAND colgrid build ${KV_PLAYFIELD_SOURCE} ${KV_PLAYFIELD_OUT}
  DEPENDS colgrid ${KV_PLAYFIELD_SOURCE}
  COMMENT "Building data_steam/tables/demo/playfield.col"
  VERBATIM)
add_custom_target(demo_playfield ALL DEPENDS ${KV_PLAYFIELD_OUT})
