# The demo table's trophy pictures (meta/achievement_00.qdt and _01 of
# data_steam/tables/demo.qdp, the trophy screen's icons), built by texwrite
# from data/catalogue/demo/trophies/; tables.cmake packs the demo's meta
# members.
set(KV_TROPHY_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/catalogue/demo/trophies)
set(KV_TROPHY_OUT ${KV_DATA_OUT}/catalogue/trophies)
file(MAKE_DIRECTORY ${KV_TROPHY_OUT})
foreach(name achievement_00 achievement_01)
  add_custom_command(
    OUTPUT ${KV_TROPHY_OUT}/${name}.qdt
    COMMAND texwrite build ${KV_TROPHY_SOURCE}/${name}.tex.txt ${KV_TROPHY_OUT}/${name}.qdt
    DEPENDS texwrite ${KV_TROPHY_SOURCE}/${name}.tex.txt
    COMMENT "Building the demo table's ${name}.qdt"
    VERBATIM)
  list(APPEND KV_DEMO_META_MEMBERS ${KV_TROPHY_OUT}/${name}.qdt=meta/${name}.qdt)
  list(APPEND KV_DEMO_META_FILES ${KV_TROPHY_OUT}/${name}.qdt)
endforeach()
