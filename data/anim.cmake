# The demo table's animations: bumper caps, slingshot kickers, the diverter,
# the spinner, the vari-target and the attract camera, built from their text
# descriptions by animwrite into data_steam/tables/demo/anim/ as ".qda" files.
set(KV_ANIM_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/anim)
set(KV_ANIM_OUT ${KV_DATA_OUT}/tables/demo/anim)
file(MAKE_DIRECTORY ${KV_ANIM_OUT})
set(KV_ANIM_FILES)
foreach(name bumper_caps slingshot_kickers diverter spinner vari_target camera_move bumperCapLeft bumperCapRight bumperCapBottom
             popupButton trophy)
  add_custom_command(
    OUTPUT ${KV_ANIM_OUT}/${name}.qda
    COMMAND animwrite build ${KV_ANIM_SOURCE}/${name}.anim.txt ${KV_ANIM_OUT}/${name}.qda
    DEPENDS animwrite ${KV_ANIM_SOURCE}/${name}.anim.txt
    COMMENT "Building data_steam/tables/demo/anim/${name}.qda"
    VERBATIM)
  list(APPEND KV_ANIM_FILES ${KV_ANIM_OUT}/${name}.qda)
endforeach()
add_custom_target(demo_anim ALL DEPENDS ${KV_ANIM_FILES})
