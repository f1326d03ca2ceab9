#include "http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "log.h"

// A name lookup shared by the request and its thread, which may outlive the request.
struct http_resolver {
    std::atomic<int> done{0};
    int ok = 0;
    sockaddr_storage address{};
    socklen_t address_length = 0;
};

static const size_t HTTP_INITIAL_CAPACITY = 65536;

double http_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int http_parse_url(const char* url, std::string* host, std::string* port, std::string* path) {
    static const char prefix[] = "http://";
    if (strncmp(url, prefix, sizeof prefix - 1) != 0)
        return 0;
    const char* h = url + sizeof prefix - 1;
    size_t host_length = strcspn(h, ":/");
    if (host_length == 0 || host_length >= 256)
        return 0;
    *host = std::string(h, host_length);
    const char* rest = h + host_length;
    *port = "80";
    if (*rest == ':') {
        rest++;
        size_t port_length = strcspn(rest, "/");
        if (port_length == 0 || port_length > 5 || strspn(rest, "0123456789") < port_length)
            return 0;
        int number = atoi(std::string(rest, port_length).c_str());
        if (number < 1 || number > 65535)
            return 0;
        *port = std::string(rest, port_length);
        rest += port_length;
    }
    *path = rest;
    return 1;
}

static int http_connect(http_request* r, const sockaddr* address, socklen_t length) {
    r->socket = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (r->socket < 0)
        return 0;
    if (connect(r->socket, address, length) != 0 && errno != EINPROGRESS)
        return 0;
    r->connecting = 1;
    return 1;
}

static void http_resolve(std::shared_ptr<http_resolver> resolver, std::string host, std::string port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0 && found) {
        memcpy(&resolver->address, found->ai_addr, found->ai_addrlen);
        resolver->address_length = found->ai_addrlen;
        resolver->ok = 1;
    }
    if (found)
        freeaddrinfo(found);
    resolver->done.store(1, std::memory_order_release);
}

http_request* http_get(const char* url, size_t body_limit) {
    std::string host, port, path;
    if (!http_parse_url(url, &host, &port, &path))
        return nullptr;
    http_request* r = new http_request();
    r->socket = -1;
    r->port = port;
    // An address without a path asks for the root: "GET  HTTP/1.0" is no request line.
    r->request = "GET " + (path.empty() ? std::string("/") : path) + " HTTP/1.0\r\nHost: " + host + ":" +
                 port + "\r\n\r\n";
    r->body_limit = body_limit;
    r->limit = body_limit + HTTP_HEADER_MAX;
    r->capacity = std::min(HTTP_INITIAL_CAPACITY, r->limit + 1);
    r->buffer = static_cast<char*>(malloc(r->capacity));
    r->deadline = http_clock() + HTTP_DEADLINE;
    if (!r->buffer) {
        http_release(r);
        return nullptr;
    }
    sockaddr_in numeric{};
    numeric.sin_family = AF_INET;
    numeric.sin_port = htons(static_cast<uint16_t>(atoi(port.c_str())));
    if (inet_pton(AF_INET, host.c_str(), &numeric.sin_addr) == 1) {
        if (!http_connect(r, reinterpret_cast<sockaddr*>(&numeric), sizeof numeric)) {
            http_release(r);
            return nullptr;
        }
        return r;
    }
    r->resolver = std::make_shared<http_resolver>();
    std::thread(http_resolve, r->resolver, host, port).detach();
    return r;
}

static int http_fail(http_request* r) {
    r->status = HTTP_STATUS_FAILED;
    if (r->socket >= 0)
        close(r->socket);
    r->socket = -1;
    return r->status;
}

static const char* http_find(const char* from, const char* to, const char* text) {
    size_t n = strlen(text);
    for (const char* p = from; p + n <= to; p++)
        if (strncasecmp(p, text, n) == 0)
            return p;
    return nullptr;
}

static void http_copy(char* dst, size_t size, const char* from, const char* to) {
    size_t n = std::min(static_cast<size_t>(to - from), size - 1);
    memcpy(dst, from, n);
    dst[n] = 0;
}

// The whole answer is in: status line, content type and body.
static int http_finish(http_request* r) {
    r->buffer[r->fill] = 0;
    const char* begin = r->buffer;
    const char* header_end = strstr(begin, "\r\n\r\n");
    if (!header_end || strncmp(begin, "HTTP/", 5) != 0)
        return http_fail(r);
    const char* line_end = strstr(begin, "\r\n");
    const char* first_space = static_cast<const char*>(memchr(begin, ' ', line_end - begin));
    if (!first_space)
        return http_fail(r);
    r->status_code = atoi(first_space + 1);
    const char* second_space =
        static_cast<const char*>(memchr(first_space + 1, ' ', line_end - first_space - 1));
    if (second_space)
        http_copy(r->reason_phrase, sizeof r->reason_phrase, second_space + 1, line_end);
    const char* type = http_find(line_end, header_end, "\r\nContent-Type:");
    if (type) {
        type += strlen("\r\nContent-Type:");
        while (*type == ' ') type++;
        http_copy(r->content_type, sizeof r->content_type, type, strstr(type, "\r\n"));
    }
    r->response_data = r->buffer + (header_end + 4 - begin);
    r->response_size = r->fill - (header_end + 4 - begin);
    if (header_end - begin > static_cast<ptrdiff_t>(HTTP_HEADER_MAX) || r->response_size > r->body_limit) {
        log_warn("HTTP answer larger than allowed");
        return http_fail(r);
    }
    close(r->socket);
    r->socket = -1;
    r->status = r->status_code >= 200 && r->status_code < 300 ? HTTP_STATUS_COMPLETED : HTTP_STATUS_FAILED;
    return r->status;
}

static int http_receive(http_request* r) {
    char chunk[4096];
    for (;;) {
        ssize_t n = recv(r->socket, chunk, sizeof chunk, 0);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? r->status : http_fail(r);
        if (n == 0)
            return http_finish(r);
        if (r->fill + n > r->limit) {
            log_warn("HTTP answer larger than %zu bytes", r->limit);
            return http_fail(r);
        }
        // One byte beyond the data for the terminating NUL.
        if (r->fill + n + 1 > r->capacity) {
            size_t capacity = std::min(std::max(r->capacity * 2, r->fill + n + 1), r->limit + 1);
            char* grown = static_cast<char*>(realloc(r->buffer, capacity));
            if (!grown)
                return http_fail(r);
            r->buffer = grown;
            r->capacity = capacity;
        }
        memcpy(r->buffer + r->fill, chunk, n);
        r->fill += n;
    }
}

int http_process(http_request* r) {
    if (r->status != HTTP_STATUS_PENDING)
        return r->status;
    if (http_clock() > r->deadline) {
        log_warn("HTTP request timed out");
        return http_fail(r);
    }
    if (r->resolver) {
        if (!r->resolver->done.load(std::memory_order_acquire))
            return r->status;
        std::shared_ptr<http_resolver> resolved = std::move(r->resolver);
        if (!resolved->ok ||
            !http_connect(r, reinterpret_cast<sockaddr*>(&resolved->address), resolved->address_length))
            return http_fail(r);
    }
    if (r->connecting) {
        pollfd p = {r->socket, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0)
            return r->status;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(r->socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return http_fail(r);
        r->connecting = 0;
    }
    if (!r->request_sent) {
        ssize_t n = send(r->socket, r->request.data() + r->request_offset,
                         r->request.size() - r->request_offset, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR ? r->status : http_fail(r);
        r->request_offset += n;
        r->request_sent = r->request_offset == r->request.size();
        return r->status;
    }
    return http_receive(r);
}

void http_release(http_request* r) {
    if (!r)
        return;
    if (r->socket >= 0)
        close(r->socket);
    free(r->buffer);
    delete r;
}
