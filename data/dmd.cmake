# The demo table's dot-matrix resources: fonts (the operator menu's small one,
# the text lines' and the score's), images and movies built from
# their text sources by dmdgen into data_steam/tables/demo/dmd/.
set(KV_DMD_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/dmd)
set(KV_DMD_OUT ${KV_DATA_OUT}/tables/demo/dmd)
file(MAKE_DIRECTORY ${KV_DMD_OUT})
set(KV_DMD_MEMBERS)
foreach(pair small.font.txt=small.dmf text.font.txt=text.dmf score.font.txt=score.dmf intro.movie.txt=intro.dmm cursor.movie.txt=cursor.dmm
             logo.image.txt=logo.dmi)
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 source)
  list(GET parts 1 member)
  add_custom_command(
    OUTPUT ${KV_DMD_OUT}/${member}
    COMMAND dmdgen build ${KV_DMD_SOURCE}/${source} ${KV_DMD_OUT}/${member}
    DEPENDS dmdgen ${KV_DMD_SOURCE}/${source}
    COMMENT "Building data_steam/tables/demo/dmd/${member}"
    VERBATIM)
  list(APPEND KV_DMD_MEMBERS ${KV_DMD_OUT}/${member})
endforeach()
add_custom_target(demo_dmd ALL DEPENDS ${KV_DMD_MEMBERS})
