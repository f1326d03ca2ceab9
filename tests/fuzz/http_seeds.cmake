# Seeds for the HTTP answer reader: a list, a version answer, an error and a header without a
# body. The first byte picks the limit and the piece size. Run with -DOUT=<corpus>.
string(ASCII 3 LIST_PIECES)
string(ASCII 32 VERSION_PIECES)
file(WRITE ${OUT}/list "${LIST_PIECES}HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[{\"name\":\"a\"}]")
file(WRITE ${OUT}/version "${VERSION_PIECES}HTTP/1.1 200 OK\r\ncontent-type:   text/plain\r\n\r\n0.1.3")
file(WRITE ${OUT}/error "${LIST_PIECES}HTTP/1.0 404 Not Found\r\n\r\n")
file(WRITE ${OUT}/no_reason "${VERSION_PIECES}HTTP/1.0 200\r\nContent-Type:\r\n\r\n")
