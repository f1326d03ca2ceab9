#include "http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "harness.h"

namespace {

// A TCP server on 127.0.0.1 that takes one connection, reads its request header and answers
// with the given bytes; then it closes, streams filler bytes for ever, or holds the
// connection open, until the test ends.
struct TestHttpServer {
    enum Mode { CLOSE, STREAM, HOLD };
    int listener = -1;
    int port = 0;
    std::string answer;
    Mode mode = CLOSE;
    std::string request;
    std::atomic<bool> stop{false};
    std::atomic<long> streamed{0};
    std::thread thread;

    TestHttpServer(std::string answer_bytes, Mode m = CLOSE) : answer(std::move(answer_bytes)), mode(m) {
        listener = e2e_loopback_socket(SOCK_STREAM, &port);
        listen(listener, 1);
        thread = std::thread([this] { serve(); });
    }
    ~TestHttpServer() {
        stop = true;
        thread.join();
        close(listener);
    }
    bool wait_readable(int fd) {
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void serve() {
        if (!wait_readable(listener))
            return;
        int c = accept(listener, nullptr, nullptr);
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && wait_readable(c)) {
            ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (mode == STREAM) {
            std::string filler(65536, 'x');
            while (!stop) {
                ssize_t n = send(c, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    streamed += n;
                else if (n < 0 && errno != EAGAIN)
                    break;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        while (mode == HOLD && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close(c);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

// Polls the request as the frame loop would until it is no longer pending.
int run(http_request* r, double* seconds = nullptr) {
    double start = http_clock();
    int status = HTTP_STATUS_PENDING;
    while ((status = http_process(r)) == HTTP_STATUS_PENDING && http_clock() - start < 20.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (seconds)
        *seconds = http_clock() - start;
    return status;
}

TEST(HttpUrl, PartsAndRefusedForms) {
    std::string host, port, path;
    ASSERT_EQ(http_parse_url("http://10.0.0.1/x", &host, &port, &path), 1);
    EXPECT_EQ(host, "10.0.0.1");
    EXPECT_EQ(port, "80");
    EXPECT_EQ(path, "/x");
    ASSERT_EQ(http_parse_url("http://master.local:8080", &host, &port, &path), 1);
    EXPECT_EQ(host, "master.local");
    EXPECT_EQ(port, "8080");
    EXPECT_EQ(path, "");
    ASSERT_EQ(http_parse_url("http://h:65535/a/b?c", &host, &port, &path), 1);
    EXPECT_EQ(path, "/a/b?c");
    const std::string long_host = "http://" + std::string(256, 'h') + "/";
    for (const std::string& bad :
         {std::string("https://h/"), std::string("http://"), std::string("http:///x"), std::string("ftp://h"),
          std::string("http://h:/x"), std::string("http://h:0/"), std::string("http://h:65536/"),
          std::string("http://h:-1/"), std::string("http://h:80a/"), std::string("http://h:0000000080/"),
          long_host})
        EXPECT_EQ(http_parse_url(bad.c_str(), &host, &port, &path), 0) << bad;
    EXPECT_EQ(http_get("http://127.0.0.1:70000/", HTTP_LIMIT_LIST), nullptr);
}

TEST(HttpGet, RequestHeaderStatusContentTypeAndBody) {
    TestHttpServer server(
        "HTTP/1.0 200 OK\r\nServer: test\r\nContent-Type: application/json\r\n\r\n[{\"name\":\"a\"}]");
    http_request* r = http_get(server.url("/serverlist.json").c_str(), HTTP_LIMIT_LIST);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(run(r), HTTP_STATUS_COMPLETED);
    EXPECT_EQ(server.request,
              "GET /serverlist.json HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n");
    EXPECT_EQ(r->status_code, 200);
    EXPECT_STREQ(r->reason_phrase, "OK");
    EXPECT_STREQ(r->content_type, "application/json");
    EXPECT_EQ(std::string(r->response_data, r->response_size), "[{\"name\":\"a\"}]");
    EXPECT_EQ(r->response_data[r->response_size], 0);
    http_release(r);

    // Without a port the host line names port 80, and an empty path asks for "/".
    r = http_get("http://127.0.0.1/x", HTTP_LIMIT_LIST);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->request, "GET /x HTTP/1.0\r\nHost: 127.0.0.1:80\r\n\r\n");
    http_release(r);
    r = http_get("http://127.0.0.1:9", HTTP_LIMIT_LIST);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->request, "GET / HTTP/1.0\r\nHost: 127.0.0.1:9\r\n\r\n");
    http_release(r);
}

TEST(HttpGet, ErrorStatusesAndBrokenAnswersFail) {
    struct Case {
        const char* answer;
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {"HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\noops", 500,
         "Internal Server Error"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404, "Not Found"},
        {"HTTP/1.0 301 Moved Permanently\r\nLocation: /y\r\n\r\n", 301, "Moved Permanently"},
        {"HTTP/1.0 200 OK\r\nno end of header", 0, ""},
        {"garbage\r\n\r\nbody", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        TestHttpServer server(c.answer);
        http_request* r = http_get(server.url("/v").c_str(), HTTP_LIMIT_LIST);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(run(r), HTTP_STATUS_FAILED) << c.answer;
        EXPECT_EQ(r->status_code, c.code) << c.answer;
        EXPECT_STREQ(r->reason_phrase, c.reason) << c.answer;
        http_release(r);
    }
}

TEST(HttpGet, AnswerBeyondTheLimitFailsWithABoundedBuffer) {
    // A 50 MB body: the request fails once the limit is passed, long before the deadline.
    TestHttpServer server("HTTP/1.0 200 OK\r\nContent-Length: 52428800\r\n\r\n", TestHttpServer::STREAM);
    http_request* r = http_get(server.url("/serverlist.json").c_str(), HTTP_LIMIT_LIST);
    ASSERT_NE(r, nullptr);
    double seconds;
    EXPECT_EQ(run(r, &seconds), HTTP_STATUS_FAILED);
    EXPECT_LT(seconds, HTTP_DEADLINE);
    EXPECT_LE(r->capacity, HTTP_LIMIT_LIST + HTTP_HEADER_MAX + 1);
    EXPECT_LE(r->fill, HTTP_LIMIT_LIST + HTTP_HEADER_MAX);
    http_release(r);

    // The version answer is held to 256 bytes of body.
    TestHttpServer version("HTTP/1.0 200 OK\r\n\r\n" + std::string(300, 'v'));
    r = http_get(version.url("/mh/version/").c_str(), HTTP_LIMIT_VERSION);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(r), HTTP_STATUS_FAILED);
    EXPECT_LE(r->capacity, HTTP_LIMIT_VERSION + HTTP_HEADER_MAX + 1);
    http_release(r);
}

TEST(HttpGet, ConnectionThatNeverClosesFailsAtTheDeadline) {
    TestHttpServer server("HTTP/1.0 200 OK\r\n\r\n[", TestHttpServer::HOLD);
    http_request* r = http_get(server.url("/serverlist.json").c_str(), HTTP_LIMIT_LIST);
    ASSERT_NE(r, nullptr);
    double seconds;
    EXPECT_EQ(run(r, &seconds), HTTP_STATUS_FAILED);
    EXPECT_GE(seconds, HTTP_DEADLINE - 0.5);
    EXPECT_LT(seconds, HTTP_DEADLINE + 3.0);
    http_release(r);
}

TEST(HttpGet, RefusedPortFailsAtOnce) {
    std::string url = "http://127.0.0.1:" + std::to_string(e2e_closed_tcp_port()) + "/serverlist.json";
    http_request* r = http_get(url.c_str(), HTTP_LIMIT_LIST);
    // The connect is under way (EINPROGRESS); the refusal shows on the socket as SO_ERROR.
    ASSERT_NE(r, nullptr);
    double seconds;
    EXPECT_EQ(run(r, &seconds), HTTP_STATUS_FAILED);
    EXPECT_LT(seconds, 1.0);
    http_release(r);
}

TEST(HttpGet, HostNamesAreResolvedWithoutBlockingTheCaller) {
    TestHttpServer server("HTTP/1.0 200 OK\r\n\r\nv0.1.3");
    std::string url = "http://localhost:" + std::to_string(server.port) + "/mh/version/";
    http_request* r = http_get(url.c_str(), HTTP_LIMIT_VERSION);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->socket, -1) << "the lookup runs on its own thread";
    ASSERT_EQ(run(r), HTTP_STATUS_COMPLETED);
    EXPECT_EQ(std::string(r->response_data), "v0.1.3");
    EXPECT_NE(server.request.find("Host: localhost:" + std::to_string(server.port) + "\r\n"),
              std::string::npos);
    http_release(r);
    // Released while the lookup still runs: the thread keeps its own share.
    r = http_get(url.c_str(), HTTP_LIMIT_VERSION);
    ASSERT_NE(r, nullptr);
    http_release(r);
}

}  // namespace
