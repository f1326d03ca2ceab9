// Fuzzes what a web server may answer: the bytes arrive through a socket pair in pieces whose
// sizes come from the input, and the real receive path grows its buffer, enforces its limits
// and parses the status line, the content type and the body.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http.h"
#include "log.h"

// A request as http_get leaves it once the request is sent, reading from fd.
static http_request* fuzz_request(int fd, size_t body_limit) {
    http_request* r = new http_request();
    r->socket = fd;
    r->request_sent = 1;
    r->body_limit = body_limit;
    r->limit = body_limit + HTTP_HEADER_MAX;
    r->capacity = 16;  // small, so that every answer grows it
    r->buffer = static_cast<char*>(malloc(r->capacity));
    r->deadline = http_clock() + 60.0;
    return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (log_set_silent(1), true);
    (void)ready;
    if (size < 1)
        return 0;
    // The first byte picks the limit (version answer or list) and the piece size.
    size_t body_limit = data[0] & 1 ? HTTP_LIMIT_LIST : HTTP_LIMIT_VERSION;
    size_t piece = 1 + (data[0] >> 1) * 97;
    data++, size--;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    http_request* r = fuzz_request(fds[0], body_limit);
    size_t sent = 0;
    int status = HTTP_STATUS_PENDING;
    while (status == HTTP_STATUS_PENDING) {
        if (sent < size) {
            ssize_t n = send(fds[1], data + sent, std::min(piece, size - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
            if (sent == size)
                shutdown(fds[1], SHUT_WR);
        } else if (size == 0 || sent == size) {
            shutdown(fds[1], SHUT_WR);
        }
        status = http_process(r);
    }
    if (status == HTTP_STATUS_COMPLETED) {
        // The body lies inside what was received and ends in a NUL.
        if (r->response_data < r->buffer || r->response_data + r->response_size > r->buffer + r->capacity - 1 ||
            r->response_data[r->response_size] != 0 || r->response_size > body_limit)
            abort();
    }
    if (strnlen(r->reason_phrase, sizeof r->reason_phrase) == sizeof r->reason_phrase ||
        strnlen(r->content_type, sizeof r->content_type) == sizeof r->content_type)
        abort();
    close(fds[1]);
    http_release(r);
    return 0;
}
