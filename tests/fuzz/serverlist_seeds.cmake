# Seeds for the server list and LAN answers. Run with -DOUT=<corpus>.
file(WRITE ${OUT}/list "[{\"name\":\"Mortarhold server\",\"identifier\":\"tbk://127.0.0.1:32887\",\"map\":\"burbs\",\"game_mode\":\"ctf\",\"country\":\"DE\",\"players_current\":3,\"players_max\":32},{\"name\":\"b\",\"players_current\":-5,\"players_max\":1e300},7,null]")
file(WRITE ${OUT}/lan "{\"name\":\"LAN party\",\"map\":\"normandie\",\"game_mode\":\"tc\",\"players_current\":1,\"players_max\":16}")
file(WRITE ${OUT}/nested "[[[[{\"a\":[{\"b\":\"\\u00e9\\\"]\"}]}]]]]")
