# The demo table's models, written from their descriptions by modelwrite
# (the playfield from the same description the collision record is built
# from).
set(KV_MODEL_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/models)
set(KV_MODEL_OUT_DIR ${KV_DATA_OUT}/tables/demo/models)
file(MAKE_DIRECTORY ${KV_MODEL_OUT_DIR})
set(KV_DEMO_MODELS playfield flipper bumper post ramp ramp_metal spinner diverter ball display cabinet table)
# The models the table reads beside its table model (not placed in it).
set(KV_DEMO_EXTRA_MODELS score trophy)
# Every effect file of the folder: a model text may name any of them.
file(GLOB KV_DEMO_EFFECTS CONFIGURE_DEPENDS ${KV_MODEL_SOURCE_DIR}/*.fx)
set(KV_DEMO_MODEL_FILES)
foreach(m IN LISTS KV_DEMO_MODELS KV_DEMO_EXTRA_MODELS)
  set(extra)
  if(m STREQUAL "playfield")
    set(extra ${KV_PLAYFIELD_SOURCE})
  elseif(m STREQUAL "table")
    # The table model places every element model's text.
    set(extra ${KV_PLAYFIELD_SOURCE})
    foreach(e IN LISTS KV_DEMO_MODELS)
      if(NOT e STREQUAL "table")
        list(APPEND extra ${KV_MODEL_SOURCE_DIR}/${e}.txt)
      endif()
    endforeach()
  endif()
  add_custom_command(
    OUTPUT ${KV_MODEL_OUT_DIR}/${m}.qdm
    COMMAND modelwrite ${KV_MODEL_SOURCE_DIR}/${m}.txt ${KV_MODEL_OUT_DIR}/${m}.qdm
    DEPENDS modelwrite ${KV_MODEL_SOURCE_DIR}/${m}.txt ${KV_DEMO_EFFECTS} ${extra}
    COMMENT "Writing data_steam/tables/demo/models/${m}.qdm"
    VERBATIM)
  list(APPEND KV_DEMO_MODEL_FILES ${KV_MODEL_OUT_DIR}/${m}.qdm)
endforeach()
add_custom_target(demo_models ALL DEPENDS ${KV_DEMO_MODEL_FILES})
