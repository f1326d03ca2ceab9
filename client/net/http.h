// A minimal non-blocking HTTP/1.0 client polled from the frame loop: GET only, the whole
// answer read until the server closes, bounded in size and in time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

enum {
    HTTP_STATUS_PENDING = 0,
    HTTP_STATUS_COMPLETED = 1,
    HTTP_STATUS_FAILED = 2,
};

static const size_t HTTP_LIMIT_LIST = 1u << 20;  // body bytes of a server list
static const size_t HTTP_LIMIT_VERSION = 256;    // body bytes of a version answer
static const size_t HTTP_HEADER_MAX = 8192;      // header bytes allowed beside the body
static const double HTTP_DEADLINE = 10.0;        // seconds a request may take in all

struct http_resolver;

struct http_request {
    int status;       // HTTP_STATUS_*
    int status_code;  // 0 until known
    char reason_phrase[1024];
    char content_type[256];
    size_t response_size;
    char* response_data;  // the body inside the receive buffer, NUL-terminated
    int socket;           // -1 while the name is being resolved
    int connecting;
    int request_sent;
    std::string request;    // the request header
    size_t request_offset;  // bytes of it sent so far
    char* buffer;           // receive buffer
    size_t capacity, fill;
    size_t body_limit;                        // most body bytes accepted
    size_t limit;                             // most bytes received: the body limit plus HTTP_HEADER_MAX
    double deadline;                          // steady clock seconds after which the request fails
    std::shared_ptr<http_resolver> resolver;  // set while a host name is looked up
    std::string port;
};

// Splits "http://" host [":" port] [path]; 0 when the URL has another form, the host is
// empty or 256 characters or longer, or the port is no number from 1 to 65535.
int http_parse_url(const char* url, std::string* host, std::string* port, std::string* path);
// Starts a GET; null when the URL is refused or no connection can be started. A host name
// is looked up on a thread of its own so that the caller never waits for it.
http_request* http_get(const char* url, size_t body_limit);
// Does what can be done without blocking; the request's status.
int http_process(http_request* request);
// Closes the socket and frees the request.
void http_release(http_request* request);
// Seconds of the monotonic clock the deadlines use.
double http_clock();
