# The demo's sounds: synthesised by tools/soundgen and packed into the game's
# sound package data_steam/sfx.qdp, where the sound player looks sample names
# up after the registered prefixes.
set(KV_SOUND_DIR ${CMAKE_BINARY_DIR}/sounds)
set(KV_SFX_PACKAGE ${KV_DATA_OUT}/sfx.qdp)
add_custom_command(
  OUTPUT ${KV_SFX_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_SOUND_DIR}
  COMMAND soundgen ${KV_SOUND_DIR}
  COMMAND qdpack build ${KV_SFX_PACKAGE} --checked --dir ${KV_SOUND_DIR}
  DEPENDS soundgen qdpack
  COMMENT "Synthesising and packing data_steam/sfx.qdp"
  VERBATIM)
add_custom_target(demo_sounds ALL DEPENDS ${KV_SFX_PACKAGE})
