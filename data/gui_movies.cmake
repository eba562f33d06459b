# The GUI's movies: every screen folder under data/gui/screens/ holds movie
# descriptions (*.movie.txt) that moviewrite turns into the movie files and
# the models and animations they show, in data_steam/gui/screens/<screen>/.
# The movies join data_steam/gui_cfg.qdp (beside the other GUI configuration
# files, and under mirrored/ for the mirrored layout), their models and
# animations data_steam/gui.qdp (the GUI's resource folder); gui.cmake and
# gui_cfg.cmake take the lists this file sets.
set(KV_GUI_MOVIE_CFG_MEMBERS)
set(KV_GUI_MOVIE_RESOURCE_MEMBERS)
set(KV_GUI_MOVIE_FILES)
file(GLOB KV_GUI_SCREEN_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/screens/*)
foreach(dir IN LISTS KV_GUI_SCREEN_DIRS)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(screen ${dir} NAME)
  set(out ${KV_DATA_OUT}/gui/screens/${screen})
  file(MAKE_DIRECTORY ${out})
  file(GLOB descriptions CONFIGURE_DEPENDS ${dir}/*.movie.txt)
  file(GLOB effects CONFIGURE_DEPENDS ${dir}/*.fx)
  foreach(desc IN LISTS descriptions)
    # The files a description writes: its section keywords' names.
    file(STRINGS ${desc} sections REGEX "^(model|anim|movie)[ \t]+[^ \t#]+")
    set(outputs)
    foreach(line IN LISTS sections)
      string(REGEX REPLACE "^(model|anim|movie)[ \t]+([^ \t#]+).*$" "\\1;\\2" parts "${line}")
      list(GET parts 0 kind)
      list(GET parts 1 name)
      list(APPEND outputs ${out}/${name})
      if(kind STREQUAL "movie")
        list(APPEND KV_GUI_MOVIE_CFG_MEMBERS ${out}/${name}=${name} ${out}/${name}=mirrored/${name})
      else()
        list(APPEND KV_GUI_MOVIE_RESOURCE_MEMBERS ${out}/${name}=${name})
      endif()
    endforeach()
    get_filename_component(descName ${desc} NAME)
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND moviewrite ${desc} ${out}
      DEPENDS moviewrite ${desc} ${effects}
      COMMENT "Writing the GUI movie data_steam/gui/screens/${screen}/ from ${descName}"
      VERBATIM)
    list(APPEND KV_GUI_MOVIE_FILES ${outputs})
  endforeach()
endforeach()
add_custom_target(demo_gui_movies ALL DEPENDS ${KV_GUI_MOVIE_FILES})
