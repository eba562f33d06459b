# The GUI's movies: every screen folder under data/gui/screens/ holds movie
# descriptions (*.movie.txt) that moviewrite turns into the movie files and
# the models and animations they show, in data_steam/gui/screens/<screen>/.
# The movies join data_steam/gui_cfg.qdp (beside the other GUI configuration
# files, and under mirrored/ for the mirrored layout), their models and
# animations data_steam/gui.qdp (the GUI's resource folder); gui.cmake and
# gui_cfg.cmake take the lists this file sets.
#
# The effects the screens' models name are read beside their description,
# else from data/gui/effects/ (the fade effects every screen shares, one copy
# each). The test build's screens (tests/fixtures/gui/) are written by the
# same function into data_test/.

set(KV_GUI_EFFECTS_DIR ${CMAKE_SOURCE_DIR}/data/gui/effects CACHE INTERNAL "the GUI's shared effect sources")

# kv_gui_movies(SCREENS_DIR OUT_DIR PREFIX): writes the movies of every
# screen folder under SCREENS_DIR into OUT_DIR/<screen>/ and sets, in the
# caller's scope, PREFIX_CFG_MEMBERS (the movies, as qdpack members of the
# configuration package, each twice: plain and under mirrored/),
# PREFIX_RESOURCE_MEMBERS (their models and animations, members of the
# resource package) and PREFIX_FILES (every file written).
function(kv_gui_movies screensDir outDir prefix)
  file(GLOB sharedEffects CONFIGURE_DEPENDS ${KV_GUI_EFFECTS_DIR}/*.fx)
  set(cfgMembers)
  set(resourceMembers)
  set(files)
  file(GLOB screenDirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${screensDir}/*)
  foreach(dir IN LISTS screenDirs)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(screen ${dir} NAME)
    set(out ${outDir}/${screen})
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
          list(APPEND cfgMembers ${out}/${name}=${name} ${out}/${name}=mirrored/${name})
        else()
          list(APPEND resourceMembers ${out}/${name}=${name})
        endif()
      endforeach()
      get_filename_component(descName ${desc} NAME)
      file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${out})
      add_custom_command(
        OUTPUT ${outputs}
        COMMAND moviewrite --effects ${KV_GUI_EFFECTS_DIR} ${desc} ${out}
        DEPENDS moviewrite ${desc} ${effects} ${sharedEffects}
        COMMENT "Writing the GUI movie ${shown}/ from ${descName}"
        VERBATIM)
      list(APPEND files ${outputs})
    endforeach()
  endforeach()
  set(${prefix}_CFG_MEMBERS ${cfgMembers} PARENT_SCOPE)
  set(${prefix}_RESOURCE_MEMBERS ${resourceMembers} PARENT_SCOPE)
  set(${prefix}_FILES ${files} PARENT_SCOPE)
endfunction()

kv_gui_movies(${CMAKE_CURRENT_SOURCE_DIR}/gui/screens ${KV_DATA_OUT}/gui/screens KV_GUI_MOVIE)
add_custom_target(demo_gui_movies ALL DEPENDS ${KV_GUI_MOVIE_FILES})
