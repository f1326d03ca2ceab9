# Seeds for the map download: a generated map and a real one compressed as the server sends them
# (zlib level 6) and a truncated stream. No bomb: each run of one inflates the whole cap, and
# the unit tests cover it. Run with -DOUT=<corpus> -DMAPGEN=<mapgen> -DMAPS_DIR=<real maps>.
set(generated ${OUT}/../generated_1.vxl.raw)
if(NOT EXISTS ${generated})
  execute_process(COMMAND ${MAPGEN} --seed 1 --out ${generated} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "mapgen --seed 1 failed")
  endif()
endif()
set(pack "import sys, zlib; open(sys.argv[2], 'wb').write(zlib.compress(open(sys.argv[1], 'rb').read(), 6))")
execute_process(COMMAND /usr/bin/python3 -c "${pack}" ${generated} ${OUT}/generated_1.z)
if(EXISTS ${MAPS_DIR}/normandie.vxl)
  execute_process(COMMAND /usr/bin/python3 -c "${pack}" ${MAPS_DIR}/normandie.vxl ${OUT}/normandie.z)
else()
  message(WARNING "no real map ${MAPS_DIR}/normandie.vxl")
endif()
execute_process(COMMAND head -c 100000 ${OUT}/generated_1.z OUTPUT_FILE ${OUT}/truncated.z)
