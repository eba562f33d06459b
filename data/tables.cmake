# The demo table: its logic description, physics descriptor, table model,
# ball model and animations with the playfield's collision data, staged as a table folder under
# data_steam/tables/demo/ and packed into data_steam/tables/demo.qdp.
if(NOT DEFINED KV_PLAYFIELD_OUT)
  message(STATUS "demo table: no playfield build rule, the table package is not built")
  return()
endif()

set(KV_DEMO_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tables/demo/game)
set(KV_DEMO_FOLDER ${KV_DATA_OUT}/tables/demo)
set(KV_DEMO_PACKAGE ${KV_DATA_OUT}/tables/demo.qdp)
set(KV_DEMO_STAGED
    ${KV_DEMO_FOLDER}/game/GL/skeleton_00.py
    ${KV_DEMO_FOLDER}/game/physics.cfg
    ${KV_DEMO_FOLDER}/game/table.qdm
    ${KV_DEMO_FOLDER}/game/ball.qdm
    ${KV_DEMO_FOLDER}/game/score.qdm
    ${KV_DEMO_FOLDER}/game/trophy.qdm
    ${KV_DEMO_FOLDER}/game/trophy.qda
    ${KV_DEMO_FOLDER}/game/bumperCapLeft.qda
    ${KV_DEMO_FOLDER}/game/bumperCapRight.qda
    ${KV_DEMO_FOLDER}/game/bumperCapBottom.qda
    ${KV_DEMO_FOLDER}/game/popupButton.qda
    ${KV_DEMO_FOLDER}/game/playfield.col)
# The table model, written by modelwrite (data/models.cmake), and the
# animations its logic plays (data/anim.cmake).
set(KV_DEMO_TABLE_MODEL ${KV_DATA_OUT}/tables/demo/models/table.qdm)
# The ball's model (its "Geometry"), with the sparks of its bumper hits.
set(KV_DEMO_BALL_MODEL ${KV_DATA_OUT}/tables/demo/models/ball.qdm)
# The floating scores' glyphs and the trophies with their animation.
set(KV_DEMO_SCORE_MODEL ${KV_DATA_OUT}/tables/demo/models/score.qdm)
set(KV_DEMO_TROPHY_MODEL ${KV_DATA_OUT}/tables/demo/models/trophy.qdm)
set(KV_DEMO_ANIM_DIR ${KV_DATA_OUT}/tables/demo/anim)
# The dot-matrix resources, when their build rule is present.
set(KV_DEMO_DMD_ARGS)
set(KV_DEMO_DMD_COPY)
foreach(member small.dmf text.dmf score.dmf intro.dmm cursor.dmm logo.dmi)
  if(DEFINED KV_DMD_OUT)
    list(APPEND KV_DEMO_STAGED ${KV_DEMO_FOLDER}/game/dotmatrix/${member})
    list(APPEND KV_DEMO_DMD_ARGS ${KV_DEMO_FOLDER}/game/dotmatrix/${member}=game/dotmatrix/${member})
    list(APPEND KV_DEMO_DMD_COPY COMMAND ${CMAKE_COMMAND} -E copy ${KV_DMD_OUT}/${member}
         ${KV_DEMO_FOLDER}/game/dotmatrix/${member})
  endif()
endforeach()

# The textures the table model's materials name (data/textures.cmake), under
# game/textures/.
set(KV_DEMO_TEX_ARGS)
set(KV_DEMO_TEX_COPY)
foreach(t IN LISTS KV_TEX_FILES)
  get_filename_component(tn ${t} NAME)
  list(APPEND KV_DEMO_STAGED ${KV_DEMO_FOLDER}/game/textures/${tn})
  list(APPEND KV_DEMO_TEX_ARGS ${KV_DEMO_FOLDER}/game/textures/${tn}=game/textures/${tn})
  list(APPEND KV_DEMO_TEX_COPY COMMAND ${CMAKE_COMMAND} -E copy ${t} ${KV_DEMO_FOLDER}/game/textures/${tn})
endforeach()

add_custom_command(
  OUTPUT ${KV_DEMO_STAGED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_DEMO_FOLDER}/game/GL
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_SOURCE}/GL/skeleton_00.py ${KV_DEMO_FOLDER}/game/GL/skeleton_00.py
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_SOURCE}/physics.cfg ${KV_DEMO_FOLDER}/game/physics.cfg
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_TABLE_MODEL} ${KV_DEMO_FOLDER}/game/table.qdm
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_BALL_MODEL} ${KV_DEMO_FOLDER}/game/ball.qdm
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_SCORE_MODEL} ${KV_DEMO_FOLDER}/game/score.qdm
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_TROPHY_MODEL} ${KV_DEMO_FOLDER}/game/trophy.qdm
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_ANIM_DIR}/trophy.qda ${KV_DEMO_FOLDER}/game/trophy.qda
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_ANIM_DIR}/bumperCapLeft.qda ${KV_DEMO_FOLDER}/game/bumperCapLeft.qda
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_ANIM_DIR}/bumperCapRight.qda ${KV_DEMO_FOLDER}/game/bumperCapRight.qda
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_ANIM_DIR}/bumperCapBottom.qda ${KV_DEMO_FOLDER}/game/bumperCapBottom.qda
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_DEMO_ANIM_DIR}/popupButton.qda ${KV_DEMO_FOLDER}/game/popupButton.qda
  COMMAND ${CMAKE_COMMAND} -E copy ${KV_PLAYFIELD_OUT} ${KV_DEMO_FOLDER}/game/playfield.col
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_DEMO_FOLDER}/game/dotmatrix
  ${KV_DEMO_DMD_COPY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_DEMO_FOLDER}/game/textures
  ${KV_DEMO_TEX_COPY}
  DEPENDS ${KV_DEMO_SOURCE}/GL/skeleton_00.py ${KV_DEMO_SOURCE}/physics.cfg
          ${KV_PLAYFIELD_OUT} ${KV_DEMO_TABLE_MODEL} ${KV_DEMO_BALL_MODEL} ${KV_DEMO_SCORE_MODEL}
          ${KV_DEMO_TROPHY_MODEL} ${KV_DEMO_ANIM_DIR}/trophy.qda ${KV_DEMO_ANIM_DIR}/bumperCapLeft.qda
          ${KV_DEMO_ANIM_DIR}/bumperCapRight.qda ${KV_DEMO_ANIM_DIR}/bumperCapBottom.qda
          ${KV_DEMO_ANIM_DIR}/popupButton.qda ${KV_DMD_MEMBERS} ${KV_TEX_FILES}
  COMMENT "Staging data_steam/tables/demo/"
  VERBATIM)

add_custom_command(
  OUTPUT ${KV_DEMO_PACKAGE}
  COMMAND qdpack build ${KV_DEMO_PACKAGE} --checked --pack 4 14 --checked-members
          ${KV_DEMO_FOLDER}/game/GL/skeleton_00.py=game/GL/skeleton_00.py
          ${KV_DEMO_FOLDER}/game/physics.cfg=game/physics.cfg
          ${KV_DEMO_FOLDER}/game/table.qdm=game/table.qdm
          ${KV_DEMO_FOLDER}/game/ball.qdm=game/ball.qdm
          ${KV_DEMO_FOLDER}/game/score.qdm=game/score.qdm
          ${KV_DEMO_FOLDER}/game/trophy.qdm=game/trophy.qdm
          ${KV_DEMO_FOLDER}/game/trophy.qda=game/trophy.qda
          ${KV_DEMO_FOLDER}/game/bumperCapLeft.qda=game/bumperCapLeft.qda
          ${KV_DEMO_FOLDER}/game/bumperCapRight.qda=game/bumperCapRight.qda
          ${KV_DEMO_FOLDER}/game/bumperCapBottom.qda=game/bumperCapBottom.qda
          ${KV_DEMO_FOLDER}/game/popupButton.qda=game/popupButton.qda
          ${KV_DEMO_FOLDER}/game/playfield.col=game/playfield.col
          ${KV_DEMO_DMD_ARGS}
          ${KV_DEMO_META_MEMBERS}
          # Stored: an image reader looks at a file's head before it reads it.
          --store ${KV_DEMO_TEX_ARGS} ${KV_DEMO_SKIN_MEMBERS} ${KV_DEMO_STORED_META}
  DEPENDS qdpack ${KV_DEMO_STAGED} ${KV_DEMO_META_FILES}
  COMMENT "Packing data_steam/tables/demo.qdp"
  VERBATIM)

add_custom_target(demo_table ALL DEPENDS ${KV_DEMO_PACKAGE})
