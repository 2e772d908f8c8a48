// A master server for the tests: a TCP listener on 127.0.0.1 that takes
// one connection at a time, reads its lines and sends what the test says.
// Every wait calls a pump (the code under test runs on the same thread)
// and is bounded.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

struct fakemaster
{
    int listener = -1, conn = -1, port = 0;
    std::string pending;

    static long long now()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    bool start()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if(listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0 || listen(listener, 4) < 0 ||
           getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) < 0)
            return false;
        port = ntohs(a.sin_port);
        return true;
    }
    // Takes the next connection, pumping while none is there.
    bool accept(const std::function<void()> &pump, int timeoutms = 5000)
    {
        hangup();
        long long until = now() + timeoutms;
        while(now() < until)
        {
            pollfd p = { listener, POLLIN, 0 };
            if(poll(&p, 1, 5) > 0)
            {
                conn = ::accept(listener, nullptr, nullptr);
                pending.clear();
                return conn >= 0;
            }
            if(pump) pump();
        }
        return false;
    }
    // The next line without its line feed; "<none>" on time-out, "<closed>"
    // when the other end closed.
    std::string readline(const std::function<void()> &pump, int timeoutms = 5000)
    {
        long long until = now() + timeoutms;
        for(;;)
        {
            size_t lf = pending.find('\n');
            if(lf != std::string::npos)
            {
                std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                return line;
            }
            if(conn < 0 || now() > until) return "<none>";
            pollfd p = { conn, POLLIN, 0 };
            if(poll(&p, 1, 5) > 0)
            {
                char buf[4096];
                ssize_t n = recv(conn, buf, sizeof(buf), 0);
                if(n <= 0) return "<closed>";
                pending.append(buf, size_t(n));
                continue;
            }
            if(pump) pump();
        }
    }
    void send(const std::string &text) { ::send(conn, text.data(), text.size(), MSG_NOSIGNAL); }
    void hangup()
    {
        if(conn >= 0) close(conn);
        conn = -1;
    }
    ~fakemaster()
    {
        hangup();
        if(listener >= 0) close(listener);
    }
};
