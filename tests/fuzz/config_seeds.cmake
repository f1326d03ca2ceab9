# Seeds for config.ini: the run directory's file. Run with -DOUT=<corpus> -DSOURCE=<repository>.
configure_file(${SOURCE}/tools/run_config.ini ${OUT}/run_config.ini COPYONLY)
file(WRITE ${OUT}/odd "; comment\n[client]\nname = a very long name beyond fifteen\nvol=-3\n[controls]\nmove_forward=0x57\n[client\nno equals sign\n  indented = 1 ; trailing\n")
