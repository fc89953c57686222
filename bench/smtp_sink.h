#pragma once
// An SMTP sink on loopback for the benchmarks, served by a thread of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

// Answers 250 to everything, 354 to DATA and 221 to QUIT; takes message data
// up to the line holding a single dot.
class TSink {
public:
    TSink() {
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(FListen, 4);
        socklen_t len = sizeof a;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TSink() {
        shutdown(FListen, SHUT_RDWR);
        close(FListen);
        FThread.join();
    }
    uint16_t Port() const { return FPort; }
    long Messages() const { return FMessages.load(); }

private:
    void Run() {
        for (;;) {
            int fd = accept(FListen, nullptr, nullptr);
            if (fd < 0) return;
            Serve(fd);
            close(fd);
        }
    }
    static void Write(int fd, const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    void Serve(int fd) {
        Write(fd, "220 sink ready\r\n");
        std::string buffer, out;
        bool data = false, dataStart = false;
        static char chunk[1 << 16];
        for (;;) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
            size_t pos = 0;
            out.clear();
            for (;;) {
                if (data) {
                    if (dataStart && buffer.compare(pos, 3, ".\r\n") == 0) {
                        pos += 3;
                    } else {
                        size_t end = buffer.find("\r\n.\r\n", pos);
                        if (end == std::string::npos) {
                            if (buffer.size() - pos > 4) pos = buffer.size() - 4, dataStart = false;
                            break;
                        }
                        pos = end + 5;
                    }
                    data = false;
                    ++FMessages;
                    out += "250 queued\r\n";
                    continue;
                }
                size_t lf = buffer.find('\n', pos);
                if (lf == std::string::npos) break;
                std::string_view line(buffer.data() + pos, lf - pos);
                pos = lf + 1;
                if (line.substr(0, 4) == "DATA") {
                    out += "354 go ahead\r\n";
                    data = dataStart = true;
                } else if (line.substr(0, 4) == "QUIT") {
                    Write(fd, out + "221 bye\r\n");
                    return;
                } else {
                    out += "250 ok\r\n";
                }
            }
            buffer.erase(0, pos);
            if (!out.empty()) Write(fd, out);
        }
    }

    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
    std::atomic<long> FMessages{0};
};
