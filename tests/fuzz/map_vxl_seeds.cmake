# Seeds for the VXL decoder: two generated maps, a truncated one, the players' real maps and
# a tiny malformed start. Run with -DOUT=<corpus> -DMAPGEN=<mapgen> -DMAPS_DIR=<real maps>.
foreach(seed 1 2)
  if(NOT EXISTS ${OUT}/generated_${seed}.vxl)
    execute_process(COMMAND ${MAPGEN} --seed ${seed} --out ${OUT}/generated_${seed}.vxl
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "mapgen --seed ${seed} failed")
    endif()
  endif()
endforeach()
if(NOT EXISTS ${OUT}/truncated.vxl)
  execute_process(COMMAND head -c 1000003 ${OUT}/generated_1.vxl OUTPUT_FILE ${OUT}/truncated.vxl)
endif()
foreach(map normandie burbs)
  if(EXISTS ${MAPS_DIR}/${map}.vxl)
    file(COPY ${MAPS_DIR}/${map}.vxl DESTINATION ${OUT})
  else()
    message(WARNING "no real map ${MAPS_DIR}/${map}.vxl")
  endif()
endforeach()
# One column of one span (N = 0, S = 10, E = 12) and nothing after it.
execute_process(COMMAND printf "\\000\\012\\014\\000AAA\\177BBB\\177CCC\\177" OUTPUT_FILE ${OUT}/one_column.vxl)
