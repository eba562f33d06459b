# The trophy list: data/game_cfg/SocialTrophyList.cfg rides in game_cfg.qdp;
# its group textures, painted by texwrite, are packed into
# data_steam/trophies.qdp.
set(KV_TROPHY_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/trophies)
set(KV_TROPHY_OUT ${KV_DATA_OUT}/trophies)
file(MAKE_DIRECTORY ${KV_TROPHY_OUT})
add_custom_command(
  OUTPUT ${KV_TROPHY_OUT}/demo_trophies.qdt
  COMMAND texwrite build ${KV_TROPHY_SOURCE}/demo_trophies.tex.txt ${KV_TROPHY_OUT}/demo_trophies.qdt
  DEPENDS texwrite ${KV_TROPHY_SOURCE}/demo_trophies.tex.txt
  COMMENT "Building data_steam/trophies/demo_trophies.qdt"
  VERBATIM)
add_custom_command(
  OUTPUT ${KV_DATA_OUT}/trophies.qdp
  COMMAND qdpack build ${KV_DATA_OUT}/trophies.qdp --checked ${KV_TROPHY_OUT}/demo_trophies.qdt=demo_trophies.qdt
  DEPENDS qdpack ${KV_TROPHY_OUT}/demo_trophies.qdt
  COMMENT "Packing data_steam/trophies.qdp"
  VERBATIM)
add_custom_target(demo_trophies ALL DEPENDS ${KV_DATA_OUT}/trophies.qdp)
add_custom_command(OUTPUT ${KV_DATA_OUT}/game_cfg.qdp APPEND
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/game_cfg/SocialTrophyList.cfg)
