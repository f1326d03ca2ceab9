# Copies SRC to DST unless DST exists, so that a player's own settings survive rebuilds.
if(NOT EXISTS ${DST})
  configure_file(${SRC} ${DST} COPYONLY)
endif()
