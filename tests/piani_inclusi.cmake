# Controlla che nessuna cartella includa un header di un piano più alto o uno
# interno di un'altra componente.
# Uso: cmake -DRADICE=<cartella dei sorgenti> -P piani_inclusi.cmake
# I piani, dal basso: testo, geo_paesi, analisi/punto_foto.hpp, cache_esami,
# statistiche, analisi, mappa, app. analisi/punto_foto.hpp non include nulla del progetto.
# Una cartella in cima con una libreria e senza piano è un errore anch'essa.
# Gli header interni di una componente li includono solo i suoi sorgenti, mai
# i suoi header pubblici (li porterebbero fuori).
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED RADICE)
  message(FATAL_ERROR "manca -DRADICE=<cartella dei sorgenti>")
endif()

set(_componenti testo geo_paesi cache_esami statistiche analisi mappa app)
set(_piano_testo 0)
set(_piano_geo_paesi 1)
set(_piano_punto_foto 2)
set(_piano_cache_esami 3)
set(_piano_statistiche 4)
set(_piano_analisi 5)
set(_piano_mappa 6)
set(_piano_app 7)
set(_interni geo_paesi/confini.hpp geo_paesi/indice.hpp geo_paesi/interni.hpp geo_paesi/lettura_rapida.hpp geo_paesi/decompressione.hpp)

# Il piano di un percorso relativo alla radice ("mappa/mappa.hpp"); vuoto se il
# percorso non è di un componente.
function(piano_di percorso uscita)
  if(percorso STREQUAL "analisi/punto_foto.hpp")
    set(${uscita} ${_piano_punto_foto} PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[a-z_]+/" cartella "${percorso}")
  string(REGEX REPLACE "/$" "" cartella "${cartella}")
  if(cartella AND cartella IN_LIST _componenti)
    set(${uscita} ${_piano_${cartella}} PARENT_SCOPE)
  else()
    set(${uscita} "" PARENT_SCOPE)
  endif()
endfunction()

set(_violazioni "")

# Ogni cartella in cima che definisce una libreria è una componente: deve avere
# il suo piano qui, altrimenti le sue inclusioni sfuggirebbero al controllo.
file(GLOB _liste RELATIVE ${RADICE} ${RADICE}/*/CMakeLists.txt)
foreach(lista IN LISTS _liste)
  get_filename_component(cartella "${lista}" DIRECTORY)
  file(STRINGS ${RADICE}/${lista} _librerie REGEX "^[ \t]*add_library[ \t]*\\(")
  if(_librerie AND NOT cartella IN_LIST _componenti)
    list(APPEND _violazioni "${cartella}/ definisce una libreria ma non ha un piano in tests/piani_inclusi.cmake")
  endif()
endforeach()
foreach(componente IN LISTS _componenti)
  file(GLOB_RECURSE _file RELATIVE ${RADICE}
       ${RADICE}/${componente}/*.cpp ${RADICE}/${componente}/*.hpp ${RADICE}/${componente}/*.h)
  foreach(sorgente IN LISTS _file)
    piano_di("${sorgente}" piano_sorgente)
    file(STRINGS ${RADICE}/${sorgente} _inclusioni REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(riga IN LISTS _inclusioni)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" incluso "${riga}")
      piano_di("${incluso}" piano_incluso)
      if(piano_incluso STREQUAL "")
        continue()
      endif()
      get_filename_component(cartella_sorgente "${sorgente}" DIRECTORY)
      get_filename_component(cartella_incluso "${incluso}" DIRECTORY)
      if(incluso IN_LIST _interni AND NOT cartella_sorgente STREQUAL cartella_incluso)
        list(APPEND _violazioni "${sorgente} include ${incluso}, interno di un'altra componente")
      elseif(incluso IN_LIST _interni AND sorgente MATCHES "\\.hpp$" AND NOT sorgente IN_LIST _interni)
        list(APPEND _violazioni "${sorgente} è pubblico e include l'interno ${incluso}")
      elseif(sorgente STREQUAL "analisi/punto_foto.hpp")
        list(APPEND _violazioni "${sorgente} include ${incluso}: i record non includono nulla del progetto")
      elseif(piano_incluso GREATER piano_sorgente)
        list(APPEND _violazioni "${sorgente} include ${incluso}, di un piano più alto")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violazioni)
  list(JOIN _violazioni "\n  " _elenco)
  message(FATAL_ERROR "inclusioni non ammesse:\n  ${_elenco}")
endif()
message(STATUS "inclusioni in ordine di piano, interni al loro posto")
